/*
 * Fills banner records from the messaging service's JSON, and writes and reads banner and logo
 * message records through keyed coders. Each encodeWithCoder is paired with an initWithCoder that
 * builds a fresh record from the same keys, so a field or key changed on one side must change on
 * the other. The archive keys are the member names, while the JSON path has its own shorter ones.
 */
#include "social/core/Banner.h"

#include "social/core/CoreText.h"

namespace QZ::Social {

std::shared_ptr<Banner> Banner::FromJson(const Fdn::Value& entry) {
    auto banner = std::make_shared<Banner>();
    banner->m_iBannerId = JsonInt(entry, "bannerId");
    banner->m_Title = JsonText(entry, "title");
    banner->m_URL = JsonText(entry, "url");
    // An entry without "image" leaves m_ImgData unset, which is a different state from an image of
    // zero bytes.
    if (const OptText image = JsonText(entry, "image")) banner->m_ImgData = base64DataFromString(*image);
    banner->m_Type = JsonText(entry, "type");
    return banner;
}

bool Banner::encodeWithCoder(Fdn::KeyedEncoder& coder) const {
    EncodeDecimal(coder, "m_iBannerId", m_iBannerId);
    coder.EncodeObject("m_Title", TextValue(m_Title));
    coder.EncodeObject("m_URL", TextValue(m_URL));
    // An unset image is written as a null value under its key, so the decoder can tell it from
    // empty bytes.
    coder.EncodeObject("m_ImgData", m_ImgData ? Fdn::Value(*m_ImgData) : Fdn::Value());
    coder.EncodeObject("m_Type", TextValue(m_Type));
    return true;
}

std::shared_ptr<Fdn::Object> Banner::initWithCoder(Fdn::KeyedDecoder& coder) {
    auto banner = std::make_shared<Banner>();
    banner->m_iBannerId = DecodeDecimal(coder, "m_iBannerId");
    banner->m_Title = DecodeText(coder, "m_Title");
    banner->m_URL = DecodeText(coder, "m_URL");
    // The bytes alone cannot show whether an image was stored, as a missing one also comes back
    // empty. The flag decides, and without it a banner with no image would come back holding an
    // empty one and no longer compare equal to the record that was saved.
    bool present = false;
    Fdn::Bytes image = DecodeBytesOrEmpty(coder, "m_ImgData", &present);
    if (present) banner->m_ImgData = std::move(image);
    banner->m_Type = DecodeText(coder, "m_Type");
    return banner;
}

bool LogoMessage::encodeWithCoder(Fdn::KeyedEncoder& coder) const {
    EncodeDecimal(coder, "m_messageId", m_messageId);
    coder.EncodeObject("m_messageType", TextValue(m_messageType));
    coder.EncodeObject("m_title", TextValue(m_title));
    coder.EncodeObject("m_body", TextValue(m_body));
    coder.EncodeObject("m_imageURL", TextValue(m_imageURL));
    coder.EncodeObject("m_buttonTitle", TextValue(m_buttonTitle));
    coder.EncodeObject("m_actionLink", TextValue(m_actionLink));
    EncodeDecimal(coder, "m_requiredLoginStatusToView", m_requiredLoginStatusToView);
    return true;
}

std::shared_ptr<Fdn::Object> LogoMessage::initWithCoder(Fdn::KeyedDecoder& coder) {
    auto message = std::make_shared<LogoMessage>();
    message->m_messageId = DecodeDecimal(coder, "m_messageId");
    message->m_messageType = DecodeText(coder, "m_messageType");
    message->m_title = DecodeText(coder, "m_title");
    message->m_body = DecodeText(coder, "m_body");
    message->m_imageURL = DecodeText(coder, "m_imageURL");
    message->m_buttonTitle = DecodeText(coder, "m_buttonTitle");
    message->m_actionLink = DecodeText(coder, "m_actionLink");
    message->m_requiredLoginStatusToView = DecodeDecimal(coder, "m_requiredLoginStatusToView");
    return message;
}

}  // namespace QZ::Social
