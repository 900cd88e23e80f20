/*
 * Stores an in-app message in a keyed archive, reads it back and compares two messages. The id and
 * the texts take part in all three, while the delegate is left out, so messages with different
 * delegates can be equal.
 */
#include "social/core/IAMessage.h"

#include <string_view>

namespace QZ::Social {

bool IAMessage::encodeWithCoder(Fdn::KeyedEncoder& coder) const {
    // An absent id is stored as a null value, which keeps it apart from an id of 0.
    coder.EncodeObject("id", mID ? Fdn::Value(*mID) : Fdn::Value());
    coder.EncodeObject("title", TextValue(mTitle));
    coder.EncodeObject("message", TextValue(mMessage));
    coder.EncodeObject("url", TextValue(mURL));
    coder.EncodeObject("but1", TextValue(mBut1Title));
    coder.EncodeObject("but2", TextValue(mBut2Title));
    coder.EncodeObject("but3", TextValue(mBut3Title));
    return true;
}

bool IAMessage::isEqual(const Fdn::Object& other) const {
    // The names must match before the cast below is valid. className is virtual, so a
    // specialisation with its own name never equals a plain message.
    if (std::string_view(other.className()) != className()) return false;
    const auto& o = static_cast<const IAMessage&>(other);
    return mID == o.mID && mTitle == o.mTitle && mMessage == o.mMessage && mURL == o.mURL &&
           mBut1Title == o.mBut1Title && mBut2Title == o.mBut2Title && mBut3Title == o.mBut3Title;
}

std::shared_ptr<Fdn::Object> IAMessage::initWithCoder(Fdn::KeyedDecoder& coder) {
    auto message = std::make_shared<IAMessage>();
    message->mID = DecodeNumber(coder, "id");
    message->mTitle = DecodeText(coder, "title");
    message->mMessage = DecodeText(coder, "message");
    message->mURL = DecodeText(coder, "url");
    message->mBut1Title = DecodeText(coder, "but1");
    message->mBut2Title = DecodeText(coder, "but2");
    message->mBut3Title = DecodeText(coder, "but3");
    return message;
}

}  // namespace QZ::Social
