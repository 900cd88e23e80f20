/*
 * Converts the registration and ticker records to and from a keyed archive, and builds them from
 * entries of a backend's JSON answer. Each type follows the same path: FromJson fills a new record
 * from the answer's keys, encodeWithCoder writes its members under archive keys, and initWithCoder
 * reads those same keys back into a new record. The functions share no state, so the link between
 * writing and reading is the key text alone. A member added to a type needs a line in all three
 * functions, or it is lost on one of the paths.
 */
#include "social/core/RegistrationMessage.h"

namespace QZ::Social {

// The archive keys are the member names, prefix included. They must match initWithCoder letter for
// letter; renaming a key on one side alone leaves that field unread.
bool OptionalRegistrationField::encodeWithCoder(Fdn::KeyedEncoder& coder) const {
    EncodeDecimal(coder, "m_fieldId", m_fieldId);
    EncodeDecimal(coder, "m_fieldType", m_fieldType);
    coder.EncodeObject("m_label", TextValue(m_label));
    coder.EncodeObject("m_textMsg", TextValue(m_textMsg));
    EncodeDecimal(coder, "m_position", m_position);
    EncodeDecimal(coder, "m_screenType", m_screenType);
    return true;
}

// Reads into a fresh record, with DecodeDecimal and DecodeText as the counterparts of the
// EncodeDecimal and TextValue calls above.
std::shared_ptr<Fdn::Object> OptionalRegistrationField::initWithCoder(Fdn::KeyedDecoder& coder) {
    auto field = std::make_shared<OptionalRegistrationField>();
    field->m_fieldId = DecodeDecimal(coder, "m_fieldId");
    field->m_fieldType = DecodeDecimal(coder, "m_fieldType");
    field->m_label = DecodeText(coder, "m_label");
    field->m_textMsg = DecodeText(coder, "m_textMsg");
    field->m_position = DecodeDecimal(coder, "m_position");
    field->m_screenType = DecodeDecimal(coder, "m_screenType");
    return field;
}

// JSON keys lack the "m_" prefix, so an archive cannot be read through here, nor an answer through
// initWithCoder.
std::shared_ptr<OptionalRegistrationField> OptionalRegistrationField::FromJson(const Fdn::Value& entry) {
    auto field = std::make_shared<OptionalRegistrationField>();
    field->m_fieldId = JsonInt(entry, "fieldId");
    field->m_fieldType = JsonInt(entry, "fieldType");
    field->m_label = JsonText(entry, "label");
    field->m_textMsg = JsonText(entry, "textMsg");
    field->m_position = JsonInt(entry, "position");
    field->m_screenType = JsonInt(entry, "screenType");
    return field;
}

bool RegistrationMessage::encodeWithCoder(Fdn::KeyedEncoder& coder) const {
    EncodeDecimal(coder, "m_messageId", m_messageId);
    coder.EncodeObject("m_title", TextValue(m_title));
    coder.EncodeObject("m_message", TextValue(m_message));
    coder.EncodeObject("m_URL", TextValue(m_URL));
    EncodeDecimal(coder, "m_type", m_type);
    return true;
}

std::shared_ptr<Fdn::Object> RegistrationMessage::initWithCoder(Fdn::KeyedDecoder& coder) {
    auto message = std::make_shared<RegistrationMessage>();
    message->m_messageId = DecodeDecimal(coder, "m_messageId");
    message->m_title = DecodeText(coder, "m_title");
    message->m_message = DecodeText(coder, "m_message");
    message->m_URL = DecodeText(coder, "m_URL");
    message->m_type = DecodeDecimal(coder, "m_type");
    return message;
}

// The link's key is lower-case "url" here but "m_URL" in the archive.
std::shared_ptr<RegistrationMessage> RegistrationMessage::FromJson(const Fdn::Value& entry) {
    auto message = std::make_shared<RegistrationMessage>();
    message->m_messageId = JsonInt(entry, "messageId");
    message->m_title = JsonText(entry, "title");
    message->m_message = JsonText(entry, "message");
    message->m_URL = JsonText(entry, "url");
    message->m_type = JsonInt(entry, "type");
    return message;
}

// Unlike the two records above, the archive keys carry no "m_" prefix; here they have the same
// spelling as the JSON keys.
bool Ticker::encodeWithCoder(Fdn::KeyedEncoder& coder) const {
    EncodeDecimal(coder, "tickerId", m_iTickerId);
    coder.EncodeObject("title", TextValue(m_Title));
    coder.EncodeObject("url", TextValue(m_URL));
    coder.EncodeObject("message", TextValue(m_Message));
    coder.EncodeObject("type", TextValue(m_Type));
    return true;
}

std::shared_ptr<Fdn::Object> Ticker::initWithCoder(Fdn::KeyedDecoder& coder) {
    auto ticker = std::make_shared<Ticker>();
    ticker->m_iTickerId = DecodeDecimal(coder, "tickerId");
    ticker->m_Title = DecodeText(coder, "title");
    ticker->m_URL = DecodeText(coder, "url");
    ticker->m_Message = DecodeText(coder, "message");
    // A ticker's type is text, while RegistrationMessage keeps its type as a number, so the two
    // need different decode calls.
    ticker->m_Type = DecodeText(coder, "type");
    return ticker;
}

std::shared_ptr<Ticker> Ticker::FromJson(const Fdn::Value& entry) {
    auto ticker = std::make_shared<Ticker>();
    ticker->m_iTickerId = JsonInt(entry, "tickerId");
    ticker->m_Title = JsonText(entry, "title");
    ticker->m_URL = JsonText(entry, "url");
    ticker->m_Message = JsonText(entry, "message");
    ticker->m_Type = JsonText(entry, "type");
    return ticker;
}

}  // namespace QZ::Social
