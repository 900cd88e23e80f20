#pragma once
// Scriptable fakes of the third-party services: every call is recorded as a line in a shared
// log, and each fake answers its delegate on the next turn with the outcome the test chose.
// A password or secret is recorded as given, never with its value.

#include <deque>
#include <string>
#include <vector>

#include "platform/services/Services.h"

namespace QZTest {

enum class FakeOutcome { kSuccess, kCancel, kFailure };

struct FakeServiceLog {
    std::vector<std::string> mLines;
};

// Installs the fakes into the services, all writing to one log, all answering `outcome`.
class FakeServices {
public:
    FakeServices(QZ::Platform::Foundation::FoundationContext& foundation, QZ::Platform::Services::PlatformServices& services);
    void SetOutcome(FakeOutcome outcome) { mOutcome = outcome; }
    const std::vector<std::string>& Lines() const { return mLog.mLines; }

    FakeServiceLog mLog;
    FakeOutcome mOutcome = FakeOutcome::kSuccess;
    // Loaded advertisements come as views (400 x 300) instead of full-screen ones.
    bool mbAdViews = false;
    bool mbCanSendMail = true;
    bool mbCanSendText = true;
    // When set, the contacts client's answer (its entries), instead of the one plain contact.
    QZ::Platform::Foundation::Value mContactsFeed;
    // The social-network client's answers to its requests, in order; when none is left, a
    // request answers the outcome, with {"data": []} on success. A session it makes lasts
    // mSocialSessionSeconds.
    struct SocialAnswer {
        FakeOutcome mOutcome;
        QZ::Platform::Foundation::Value mResult;
    };
    std::deque<SocialAnswer> mSocialAnswers;
    double mSocialSessionSeconds = 3600;
    // When set, the address book's records ({"name", "firstName", "lastName", "emails", "phones"}),
    // instead of the one person.
    QZ::Platform::Foundation::Value mAddressBookPeople;
    QZ::Platform::Services::PersonSortOrdering mAddressBookOrdering = QZ::Platform::Services::PersonSortOrdering::kByFirstName;
};

}  // namespace QZTest
