/*
 * Moves avatar, gallery and profile records between memory, the keyed archive and the services'
 * replies. Each encodeWithCoder is mirrored by a static initWithCoder that fills a new record from
 * the same keys, so a key changed on one side alone no longer finds its value. FromXmlElement and
 * initWithServerResponse read the services' own names instead, which differ in places from the
 * archive's. Both return a record even for unusable input, left at its defaults. A gallery holds
 * pointers to avatars, so its copy, coding and comparison pass the list through shared record
 * helpers.
 */
#include "social/core/IdentityRecords.h"

#include <string_view>

namespace QZ::Social {

// The keys here are independent of the XML names: the service sends orderNumber, but the archive
// says "order", and the three picture addresses, which arrive as one text, are stored under
// separate keys.
bool IdentityAvatar::encodeWithCoder(Fdn::KeyedEncoder& coder) const {
    coder.EncodeInt("avatarId", avatarId);
    coder.EncodeInt("order", order);
    coder.EncodeObject("imageUrl", TextValue(imageUrl));
    coder.EncodeObject("imageUrlMedium", TextValue(imageUrlMedium));
    coder.EncodeObject("imageUrlLarge", TextValue(imageUrlLarge));
    coder.EncodeBool("isRecent", isRecent);
    coder.EncodeObject("statusName", TextValue(statusName));
    coder.EncodeInt("statusId", statusId);
    coder.EncodeObject("typeName", TextValue(typeName));
    coder.EncodeInt("typeId", typeId);
    coder.EncodeInt("galleryId", galleryId);
    coder.EncodeObject("galleryName", TextValue(galleryName));
    return true;
}

// A static factory, not an initialiser of an existing object. The casts to int32_t lose nothing
// for archives written by encodeWithCoder, because the numbers stored there came from int32_t
// members.
std::shared_ptr<Fdn::Object> IdentityAvatar::initWithCoder(Fdn::KeyedDecoder& coder) {
    auto avatar = std::make_shared<IdentityAvatar>();
    avatar->avatarId = int32_t(coder.DecodeInt("avatarId"));
    avatar->order = int32_t(coder.DecodeInt("order"));
    avatar->imageUrl = DecodeText(coder, "imageUrl");
    avatar->imageUrlMedium = DecodeText(coder, "imageUrlMedium");
    avatar->imageUrlLarge = DecodeText(coder, "imageUrlLarge");
    avatar->isRecent = coder.DecodeBool("isRecent");
    avatar->statusName = DecodeText(coder, "statusName");
    avatar->statusId = int32_t(coder.DecodeInt("statusId"));
    avatar->typeName = DecodeText(coder, "typeName");
    avatar->typeId = int32_t(coder.DecodeInt("typeId"));
    avatar->galleryId = int32_t(coder.DecodeInt("galleryId"));
    avatar->galleryName = DecodeText(coder, "galleryName");
    return avatar;
}

std::shared_ptr<IdentityAvatar> IdentityAvatar::FromXmlElement(const Fdn::XmlNode& element) {
    auto avatar = std::make_shared<IdentityAvatar>();
    if (element.IsNull()) return avatar;
    // The nullopt for a missing child is what lets the assignments below be skipped, so the
    // member's default survives.
    auto text = [&](const char* name) -> OptText {
        Fdn::XmlNode child = element.FirstChild(name);
        if (child.IsNull()) return std::nullopt;
        return child.StringValue();
    };
    if (auto value = text("avatarId")) avatar->avatarId = Fdn::IntValueOf(*value);
    if (auto value = text("orderNumber")) avatar->order = Fdn::IntValueOf(*value);
    if (auto link = text("link")) {
        // The link holds up to three addresses split by semicolons, in the order normal, medium,
        // large. "a;b" sets the first two and leaves the large one absent; "a;;c" makes the medium
        // one an empty text, which is not the same as absent; in "a;b;c;d" the part after the
        // third semicolon is dropped.
        OptText* parts[] = {&avatar->imageUrl, &avatar->imageUrlMedium, &avatar->imageUrlLarge};
        size_t start = 0;
        for (OptText* part : parts) {
            const size_t end = link->find(';', start);
            *part = link->substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    if (auto value = text("isRecent")) avatar->isRecent = Fdn::BoolValueOf(*value);
    if (auto value = text("statusName")) avatar->statusName = *value;
    if (auto value = text("statusId")) avatar->statusId = Fdn::IntValueOf(*value);
    if (auto value = text("typeName")) avatar->typeName = *value;
    if (auto value = text("typeId")) avatar->typeId = Fdn::IntValueOf(*value);
    if (auto value = text("galleryName")) avatar->galleryName = *value;
    if (auto value = text("galleryId")) avatar->galleryId = Fdn::IntValueOf(*value);
    return avatar;
}

// The copy constructor copies only the avatar pointers, which would leave both galleries sharing
// the same avatars, so the list is replaced with one from CloneRecords.
std::shared_ptr<Fdn::Object> IdentityAvatarGallery::clone() const {
    auto gallery = std::make_shared<IdentityAvatarGallery>(*this);
    gallery->avatars = CloneRecords(avatars);
    return gallery;
}

bool IdentityAvatarGallery::encodeWithCoder(Fdn::KeyedEncoder& coder) const {
    coder.EncodeInt("galleryId", galleryId);
    coder.EncodeObject("galleryName", TextValue(galleryName));
    coder.EncodeObject("galleryText", TextValue(galleryText));
    coder.EncodeObject("statusName", TextValue(statusName));
    coder.EncodeInt("statusId", statusId);
    coder.EncodeObject("lastUpdateTime", DateValue(lastUpdateTime));
    coder.EncodeObject("avatars", RecordsToValue(avatars));
    return true;
}

std::shared_ptr<Fdn::Object> IdentityAvatarGallery::initWithCoder(Fdn::KeyedDecoder& coder) {
    auto gallery = std::make_shared<IdentityAvatarGallery>();
    gallery->galleryId = int32_t(coder.DecodeInt("galleryId"));
    gallery->galleryName = DecodeText(coder, "galleryName");
    gallery->galleryText = DecodeText(coder, "galleryText");
    gallery->statusName = DecodeText(coder, "statusName");
    gallery->statusId = int32_t(coder.DecodeInt("statusId"));
    gallery->lastUpdateTime = DecodeDate(coder, "lastUpdateTime");
    gallery->avatars = RecordsFromValue<IdentityAvatar>(coder.DecodeObject("avatars"));
    return gallery;
}

// The class name is compared as text before the static_cast, which checks nothing itself. The
// avatars go through SameRecords because comparing the vectors directly would compare pointers,
// and a clone would then never equal its source unless both were empty.
bool IdentityAvatarGallery::isEqual(const Fdn::Object& other) const {
    if (std::string_view(other.className()) != className()) return false;
    const auto& o = static_cast<const IdentityAvatarGallery&>(other);
    return galleryId == o.galleryId && galleryName == o.galleryName && galleryText == o.galleryText &&
           statusName == o.statusName && statusId == o.statusId && lastUpdateTime == o.lastUpdateTime &&
           SameRecords(avatars, o.avatars);
}

// The name members are first_name and last_name, but their keys have no underscore; initWithCoder
// depends on that spelling.
bool IdentityUserProfile::encodeWithCoder(Fdn::KeyedEncoder& coder) const {
    coder.EncodeObject("qzmobileUserId", TextValue(qzmobileUserId));
    coder.EncodeObject("keystoneId", TextValue(keystoneId));
    coder.EncodeInt("gender", gender);
    coder.EncodeObject("firstname", TextValue(first_name));
    coder.EncodeObject("lastname", TextValue(last_name));
    coder.EncodeObject("mobileNumber", TextValue(mobileNumber));
    coder.EncodeInt("useRealnameAsDisplayname", useRealnameAsDisplayname);
    return true;
}

std::shared_ptr<Fdn::Object> IdentityUserProfile::initWithCoder(Fdn::KeyedDecoder& coder) {
    auto profile = std::make_shared<IdentityUserProfile>();
    profile->qzmobileUserId = DecodeText(coder, "qzmobileUserId");
    profile->keystoneId = DecodeText(coder, "keystoneId");
    profile->gender = int32_t(coder.DecodeInt("gender"));
    profile->first_name = DecodeText(coder, "firstname");
    profile->last_name = DecodeText(coder, "lastname");
    profile->mobileNumber = DecodeText(coder, "mobileNumber");
    profile->useRealnameAsDisplayname = int32_t(coder.DecodeInt("useRealnameAsDisplayname"));
    return profile;
}

// The names and the number are set to empty texts rather than left absent, and the two compare as
// different in operator==. The qzmobileUserId stays absent, gender stays 2 and
// useRealnameAsDisplayname stays 0.
std::shared_ptr<IdentityUserProfile> IdentityUserProfile::initBlankValuesWithKeystoneId(const OptText& keystoneId) {
    auto profile = std::make_shared<IdentityUserProfile>();
    profile->keystoneId = keystoneId;
    profile->first_name = "";
    profile->last_name = "";
    profile->mobileNumber = "";
    return profile;
}

std::shared_ptr<IdentityUserProfile> IdentityUserProfile::initWithServerResponse(const Fdn::Value& reply) {
    auto profile = std::make_shared<IdentityUserProfile>();
    if (!reply.IsDictionary()) return profile;
    // The service's switch is shifted to the record's own scale: 0 becomes 1 (user name), 1 or
    // more becomes 2 (first and last name). The value 0, not set, therefore remains only when the
    // reply was no dictionary.
    profile->useRealnameAsDisplayname = JsonInt(reply, "displayNameSwitch") >= 1 ? 2 : 1;
    profile->first_name = JsonText(reply, "firstName");
    profile->last_name = JsonText(reply, "lastName");
    profile->mobileNumber = JsonText(reply, "mobileNumber");
    const Fdn::Value& gender = reply["gender"];
    // The match is exact and case-sensitive: "MALE" gives 0, "FEMALE" gives 1, and a missing
    // value, a non-text value or another spelling such as "male" gives 2.
    profile->gender = !gender.IsString() ? 2 : gender.String() == "MALE" ? 0 : gender.String() == "FEMALE" ? 1 : 2;
    // A reply without a uid leaves it absent rather than the text "(null)".
    profile->qzmobileUserId = JsonDescribed(reply, "uid");
    profile->keystoneId = JsonText(reply, "keystoneId");
    return profile;
}

}  // namespace QZ::Social
