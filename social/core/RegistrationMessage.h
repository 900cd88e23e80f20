/*
 * Declares three plain value records that can be copied, compared, archived under a class name and
 * built from JSON. They share one shape: clone copies the whole object, isEqual passes both
 * objects to SameRecord, and the static initWithCoder and FromJson return new shared records.
 * Members are public and start at zero or default-constructed, so a record is usable before
 * anything has filled it.
 */
#pragma once
// The server-defined texts and extra fields of the registration screens, and the ticker lines.

#include <cstdint>
#include <memory>

#include "social/core/RecordCoding.h"
#include "social/core/SocialRecord.h"

namespace QZ::Social {

// The numeric members say which field this is, its type, its position and its screen; the two
// texts are its label and message.
class OptionalRegistrationField final : public FieldRecord {
public:
    static constexpr const char* kClassName = "OptionalRegistrationField";
    const char* className() const override { return kClassName; }
    // Goes through the copy constructor, so a new member is cloned without any change here.
    std::shared_ptr<Fdn::Object> clone() const override { return std::make_shared<OptionalRegistrationField>(*this); }
    bool encodeWithCoder(Fdn::KeyedEncoder& coder) const override;
    bool isEqual(const Fdn::Object& other) const override { return SameRecord(*this, other); }
    static std::shared_ptr<Fdn::Object> initWithCoder(Fdn::KeyedDecoder& coder);
    // One entry of "optionalRegistrationFields".
    static std::shared_ptr<OptionalRegistrationField> FromJson(const Fdn::Value& entry);
    // Defaulted, so it compares every member and takes in new ones by itself; the coding functions
    // have to be extended by hand.
    bool operator==(const OptionalRegistrationField&) const = default;

    int32_t m_fieldId = 0;
    int32_t m_fieldType = 0;
    OptText m_label;
    OptText m_textMsg;
    int32_t m_position = 0;
    int32_t m_screenType = 0;
};

class RegistrationMessage final : public FieldRecord {
public:
    // The name className reports for this type; changing it changes what identifies the record by
    // name.
    static constexpr const char* kClassName = "RegistrationMessage";
    const char* className() const override { return kClassName; }
    std::shared_ptr<Fdn::Object> clone() const override { return std::make_shared<RegistrationMessage>(*this); }
    bool encodeWithCoder(Fdn::KeyedEncoder& coder) const override;
    bool isEqual(const Fdn::Object& other) const override { return SameRecord(*this, other); }
    static std::shared_ptr<Fdn::Object> initWithCoder(Fdn::KeyedDecoder& coder);
    // One entry of "registrationMessages".
    static std::shared_ptr<RegistrationMessage> FromJson(const Fdn::Value& entry);
    bool operator==(const RegistrationMessage&) const = default;

    // Zero until decoded or parsed; nothing here keeps two messages from having the same id.
    int32_t m_messageId = 0;
    OptText m_title;
    OptText m_message;
    OptText m_URL;
    int32_t m_type = 0;
};

// One ticker line. The earlier class name "QZMTX_Ticker" reads as a ticker.
class Ticker final : public FieldRecord {
public:
    static constexpr const char* kClassName = "Ticker";
    // Kept beside kClassName for data that carries the earlier name; className does not report it.
    static constexpr const char* kLegacyClassName = "QZMTX_Ticker";
    const char* className() const override { return kClassName; }
    // Always a plain ticker with its own texts.
    std::shared_ptr<Fdn::Object> clone() const override { return std::make_shared<Ticker>(*this); }
    bool encodeWithCoder(Fdn::KeyedEncoder& coder) const override;
    bool isEqual(const Fdn::Object& other) const override { return SameRecord(*this, other); }
    static std::shared_ptr<Fdn::Object> initWithCoder(Fdn::KeyedDecoder& coder);
    // One entry of "tickers".
    static std::shared_ptr<Ticker> FromJson(const Fdn::Value& entry);
    bool operator==(const Ticker&) const = default;

    int32_t m_iTickerId = 0;
    OptText m_Title;
    OptText m_URL;
    OptText m_Message;
    // Text, unlike the integer type of RegistrationMessage.
    OptText m_Type;
};

}  // namespace QZ::Social
