#pragma once
// The account layer's identity records: avatars and their galleries, the e-mail opt-in setting,
// invitations and user profiles. Avatars, galleries and profiles are stored with the social cache,
// so their keys are part of its file format.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/xml/XmlDocument.h"
#include "social/core/RecordCoding.h"
#include "social/core/SocialRecord.h"

namespace QZ::Social {

class SocialUser;

class IdentityAvatar final : public FieldRecord {
public:
    static constexpr const char* kClassName = "IdentityAvatar";
    const char* className() const override { return kClassName; }
    std::shared_ptr<Fdn::Object> clone() const override { return std::make_shared<IdentityAvatar>(*this); }
    bool encodeWithCoder(Fdn::KeyedEncoder& coder) const override;
    bool isEqual(const Fdn::Object& other) const override { return SameRecord(*this, other); }
    static std::shared_ptr<Fdn::Object> initWithCoder(Fdn::KeyedDecoder& coder);
    // From an element of the avatar service's reply; members without a child keep their defaults.
    static std::shared_ptr<IdentityAvatar> FromXmlElement(const Fdn::XmlNode& element);
    bool operator==(const IdentityAvatar&) const = default;

    int32_t avatarId = 0;
    int32_t order = 0;
    OptText imageUrl;
    OptText imageUrlMedium;
    OptText imageUrlLarge;
    bool isRecent = false;
    OptText statusName;
    int32_t statusId = 0;
    OptText typeName;
    int32_t typeId = 0;
    int32_t galleryId = 0;
    OptText galleryName;
};

class IdentityAvatarGallery final : public Fdn::Object {
public:
    static constexpr const char* kClassName = "IdentityAvatarGallery";
    const char* className() const override { return kClassName; }
    std::shared_ptr<Fdn::Object> clone() const override;
    bool encodeWithCoder(Fdn::KeyedEncoder& coder) const override;
    bool isEqual(const Fdn::Object& other) const override;
    static std::shared_ptr<Fdn::Object> initWithCoder(Fdn::KeyedDecoder& coder);

    int32_t galleryId = 0;
    OptText galleryName;
    OptText galleryText;
    OptText statusName;
    int32_t statusId = 0;
    OptDate lastUpdateTime;
    std::vector<std::shared_ptr<IdentityAvatar>> avatars;
};

class IdentityEmailOptInStatus final : public Fdn::Object {
public:
    static constexpr const char* kClassName = "IdentityEmailOptInStatus";
    const char* className() const override { return kClassName; }
    std::shared_ptr<Fdn::Object> clone() const override { return std::make_shared<IdentityEmailOptInStatus>(*this); }

    bool discoverableByEmail = false;
    int32_t visibility = 0;  // 4 visible to everyone, 1 not
};

// An invitation; the two specialisations mark its direction.
class IdentityInvite : public Fdn::Object {
public:
    static constexpr const char* kClassName = "IdentityInvite";
    const char* className() const override { return kClassName; }
    std::shared_ptr<Fdn::Object> clone() const override { return std::make_shared<IdentityInvite>(*this); }

    std::shared_ptr<SocialUser> user;  // the other party
};

class IdentitySentInvite final : public IdentityInvite {
public:
    static constexpr const char* kClassName = "IdentitySentInvite";
    const char* className() const override { return kClassName; }
    std::shared_ptr<Fdn::Object> clone() const override { return std::make_shared<IdentitySentInvite>(*this); }
};

class IdentityReceivedInvite final : public IdentityInvite {
public:
    static constexpr const char* kClassName = "IdentityReceivedInvite";
    const char* className() const override { return kClassName; }
    std::shared_ptr<Fdn::Object> clone() const override { return std::make_shared<IdentityReceivedInvite>(*this); }
};

class IdentityUserProfile final : public FieldRecord {
public:
    static constexpr const char* kClassName = "IdentityUserProfile";
    const char* className() const override { return kClassName; }
    std::shared_ptr<Fdn::Object> clone() const override { return std::make_shared<IdentityUserProfile>(*this); }
    bool encodeWithCoder(Fdn::KeyedEncoder& coder) const override;
    bool isEqual(const Fdn::Object& other) const override { return SameRecord(*this, other); }
    static std::shared_ptr<Fdn::Object> initWithCoder(Fdn::KeyedDecoder& coder);
    static std::shared_ptr<IdentityUserProfile> initBlankValuesWithKeystoneId(const OptText& keystoneId);
    // From the account service's profile reply; a reply that is no dictionary sets nothing.
    static std::shared_ptr<IdentityUserProfile> initWithServerResponse(const Fdn::Value& reply);
    bool operator==(const IdentityUserProfile&) const = default;

    OptText qzmobileUserId;
    OptText keystoneId;
    int32_t gender = 2;  // 0 male, 1 female, 2 not set
    OptText first_name;
    OptText last_name;
    OptText mobileNumber;
    int32_t useRealnameAsDisplayname = 0;  // 0 not set, 1 the user name, 2 first and last name
};

}  // namespace QZ::Social
