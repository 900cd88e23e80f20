#pragma once
// The Gmail contacts of a user through the platform's contacts client, each made a GoogleUser.
// The credentials go to the client for the one fetch: they are neither kept nor logged.
//
// The client's answer is a list of entries: {"title": text, "gender": text, "emails": [{"address":
// text, "primary": bool}], "phones": [{"number": text, "primary": bool}]}; a plain "email" or
// "phone" text counts as one unmarked address or number.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/log/Log.h"
#include "platform/services/Services.h"
#include "social/data/FacebookUser.h"

namespace QZ::Social {

class GoogleAgentDelegate {
public:
    virtual ~GoogleAgentDelegate() = default;
    virtual void contactsFetched(const std::vector<std::shared_ptr<GoogleUser>>&) {}
    virtual void contactsFetchedError() {}
};

class GoogleAgent final : private QZ::Platform::Services::ContactsDelegate {
public:
    GoogleAgent(QZ::Platform::Services::IContactsClient& client, Fdn::Log& log) : mClient(client), mLog(log) {}
    GoogleAgent(const GoogleAgent&) = delete;
    GoogleAgent& operator=(const GoogleAgent&) = delete;

    // Not owned: its owner clears it before it goes.
    void setDelegate(GoogleAgentDelegate* delegate) { mpDelegate = delegate; }
    GoogleAgentDelegate* delegate() const { return mpDelegate; }

    // Missing credentials fail at once, without asking the client.
    void getContacts(const std::string& userName, const std::string& password);

    static std::shared_ptr<GoogleUser> UserFromEntry(const Fdn::Value& entry);

private:
    void DidFetchContacts(const Fdn::Value& contacts) override;
    void DidFailFetchingContacts(int code) override;

    QZ::Platform::Services::IContactsClient& mClient;
    Fdn::Log& mLog;
    GoogleAgentDelegate* mpDelegate = nullptr;
};

}  // namespace QZ::Social
