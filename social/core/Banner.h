#pragma once
// The data halves of a banner and a logo message, which the caches store; their behaviour comes
// with the module's UI control.

#include "social/core/RecordCoding.h"
#include "social/core/SocialRecord.h"

namespace QZ::Social {

class Banner final : public FieldRecord {
public:
    static constexpr const char* kClassName = "Banner";
    const char* className() const override { return kClassName; }
    std::shared_ptr<Fdn::Object> clone() const override { return std::make_shared<Banner>(*this); }
    bool encodeWithCoder(Fdn::KeyedEncoder& coder) const override;
    bool isEqual(const Fdn::Object& other) const override { return SameRecord(*this, other); }
    static std::shared_ptr<Fdn::Object> initWithCoder(Fdn::KeyedDecoder& coder);
    // One banner of the messaging service's answer; "image" is Base64.
    static std::shared_ptr<Banner> FromJson(const Fdn::Value& entry);
    bool operator==(const Banner&) const = default;

    int32_t m_iBannerId = 0;
    OptText m_Title;
    OptText m_URL;
    std::optional<Fdn::Bytes> m_ImgData;
    OptText m_Type;
};

class LogoMessage final : public FieldRecord {
public:
    static constexpr const char* kClassName = "LogoMessage";
    const char* className() const override { return kClassName; }
    std::shared_ptr<Fdn::Object> clone() const override { return std::make_shared<LogoMessage>(*this); }
    bool encodeWithCoder(Fdn::KeyedEncoder& coder) const override;
    bool isEqual(const Fdn::Object& other) const override { return SameRecord(*this, other); }
    static std::shared_ptr<Fdn::Object> initWithCoder(Fdn::KeyedDecoder& coder);
    bool operator==(const LogoMessage&) const = default;

    int32_t m_messageId = 0;
    OptText m_messageType;
    OptText m_title;
    OptText m_body;
    OptText m_imageURL;
    OptText m_buttonTitle;
    OptText m_actionLink;
    int32_t m_requiredLoginStatusToView = 0;
};

}  // namespace QZ::Social
