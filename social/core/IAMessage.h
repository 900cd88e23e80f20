#pragma once
// The data half of an in-app message: its id, texts and buttons, its delegate and stored form.
// Showing it as an alert comes with the module's UI control.

#include <cstdint>
#include <memory>
#include <optional>

#include "social/core/RecordCoding.h"

namespace QZ::Social {

class IAMessage;

// Told when a message's alert is dismissed; keep false means the user is done with it.
class MessageDelegate {
public:
    virtual ~MessageDelegate() = default;
    virtual void messageFinished(const std::shared_ptr<IAMessage>& message, bool keep) = 0;
};

class IAMessage : public Fdn::Object {
public:
    static constexpr const char* kClassName = "IAMessage";
    const char* className() const override { return kClassName; }
    // A copy shares the delegate.
    std::shared_ptr<Fdn::Object> clone() const override { return std::make_shared<IAMessage>(*this); }
    bool encodeWithCoder(Fdn::KeyedEncoder& coder) const override;
    bool isEqual(const Fdn::Object& other) const override;
    // Reads a message or any specialisation of it as a plain message.
    static std::shared_ptr<Fdn::Object> initWithCoder(Fdn::KeyedDecoder& coder);

    // Not archived; held weakly, as the delegate (the user record) holds the message.
    std::weak_ptr<MessageDelegate> mDelegate;
    std::optional<int64_t> mID;  // messageId
    OptText mTitle;
    OptText mMessage;
    OptText mURL;
    OptText mBut1Title;  // cancel
    OptText mBut2Title;  // shown only with a URL
    OptText mBut3Title;
};

}  // namespace QZ::Social
