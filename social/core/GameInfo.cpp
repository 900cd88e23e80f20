/*
 * Builds game and entitlement records from parsed service answers, and moves them to and from a
 * keyed archive. The answers and the archive use two separate sets of key names: FromJson and
 * initWithKeystoneDictionary read the first, while encodeWithCoder and initWithCoder share the
 * second. Each encode and decode pair must name the same keys with the same kinds of value, as
 * nothing but the key text ties them together. The description methods give a short form of a
 * record with a few of its fields.
 */
#include "social/core/GameInfo.h"

#include "platform/foundation/date/DateFormatter.h"

namespace QZ::Social {

namespace {

// Keeps an absent text apart from an empty one in descriptions: a missing bundle id shows as
// bundleId((null)), an empty one as bundleId().
std::string Described(const OptText& text) { return text ? *text : "(null)"; }

}  // namespace

// The archive keys are the member names, not the names in the service's answer. A key changed here
// must change in initWithCoder too, and archives stored under the old key would then no longer
// fill that field.
bool GameInfo::encodeWithCoder(Fdn::KeyedEncoder& coder) const {
    coder.EncodeInt("m_sellId", m_sellId);
    coder.EncodeInt("m_vantorDMGId", m_vantorDMGId);
    coder.EncodeInt("m_productId", m_productId);
    coder.EncodeObject("m_bundleId", TextValue(m_bundleId));
    coder.EncodeObject("m_bundleIdentifier", TextValue(m_bundleIdentifier));
    coder.EncodeObject("m_title", TextValue(m_title));
    coder.EncodeObject("m_imageUrl", TextValue(m_imageUrl));
    coder.EncodeObject("m_gameUrl", TextValue(m_gameUrl));
    coder.EncodeObject("m_storeUrl", TextValue(m_storeUrl));
    coder.EncodeBool("m_isChallengeable", m_isChallengeable);
    return true;
}

// Fills a new record from the keys encodeWithCoder writes. The casts bring the decoder's integers
// back to the width of the fields, which loses nothing for values that were written from those
// same fields.
std::shared_ptr<Fdn::Object> GameInfo::initWithCoder(Fdn::KeyedDecoder& coder) {
    auto game = std::make_shared<GameInfo>();
    game->m_sellId = int32_t(coder.DecodeInt("m_sellId"));
    game->m_vantorDMGId = int32_t(coder.DecodeInt("m_vantorDMGId"));
    game->m_productId = int32_t(coder.DecodeInt("m_productId"));
    game->m_bundleId = DecodeText(coder, "m_bundleId");
    game->m_bundleIdentifier = DecodeText(coder, "m_bundleIdentifier");
    game->m_title = DecodeText(coder, "m_title");
    game->m_imageUrl = DecodeText(coder, "m_imageUrl");
    game->m_gameUrl = DecodeText(coder, "m_gameUrl");
    game->m_storeUrl = DecodeText(coder, "m_storeUrl");
    game->m_isChallengeable = coder.DecodeBool("m_isChallengeable");
    return game;
}

std::shared_ptr<GameInfo> GameInfo::FromJson(const Fdn::Value& entry) {
    auto game = std::make_shared<GameInfo>();
    // Some answer keys differ from the members they fill: m_sellId comes from "talloSellId",
    // m_productId from "talloProductId" and m_imageUrl from "dmgIconURL". Renaming a member must
    // leave these keys alone.
    game->m_sellId = JsonInt(entry, "talloSellId");
    game->m_vantorDMGId = JsonInt(entry, "vantorDMGId");
    game->m_productId = JsonInt(entry, "talloProductId");
    game->m_bundleId = JsonText(entry, "bundleId");
    game->m_bundleIdentifier = JsonText(entry, "bundleIdentifier");
    game->m_title = JsonText(entry, "title");
    game->m_imageUrl = JsonText(entry, "dmgIconURL");
    game->m_gameUrl = JsonText(entry, "gameURL");
    game->m_storeUrl = JsonText(entry, "storeURL");
    game->m_isChallengeable = JsonBool(entry, "challengeable");
    return game;
}

std::string GameInfo::description() const {
    return "GameInfo sellId(" + std::to_string(m_sellId) + ") bundleId(" + Described(m_bundleId) + ") title(" +
           Described(m_title) + ")";
}

OptDate VELDKeystoneEntitlement::ParseKeystoneDate(const Fdn::Value& text) {
    // A missing, non-text or empty date ends here as no date, so the formatter only sees real
    // text.
    if (!text.IsString() || text.String().empty()) return std::nullopt;
    // The colon and the Z are quoted, so they are matched as plain characters. The Z therefore
    // sets no time zone by itself, and SetUtc must come before Parse. "2024-03-05T14:30Z" fits the
    // pattern and means 14:30 UTC; "2024-03-05T14:30:00Z" carries seconds the pattern has no place
    // for.
    Fdn::DateFormatter formatter("yyyy-MM-dd'T'HH':'mm'Z'");
    formatter.SetUtc();
    return formatter.Parse(text.String());
}

// Reads the service's own key names, so it can't be used on a stored record; initWithCoder does
// that.
std::shared_ptr<VELDKeystoneEntitlement> VELDKeystoneEntitlement::initWithKeystoneDictionary(
    const Fdn::Value& entry) {
    auto right = std::make_shared<VELDKeystoneEntitlement>();
    right->entitlementId = JsonText(entry, "entitlementId");
    right->version = JsonText(entry, "version");
    // The answer calls this "productId", while the archive stores it as "keystoneProductId".
    right->keystoneProductId = JsonText(entry, "productId");
    right->grantDate = ParseKeystoneDate(entry["grantDate"]);
    right->terminationDate = ParseKeystoneDate(entry["terminationDate"]);
    // The answer spells it with a lower-case c; "managedLifeCycle" is not it.
    right->managedLifeCycle = JsonBool(entry, "managedLifecycle");
    right->status = JsonText(entry, "status");
    const Fdn::Value& uses = entry["useCount"];
    // Takes a number or a text holding one; with any other kind of value the count stays 0. The
    // casts keep the low 32 bits, so 4294967297 becomes 1 and 4294967295 becomes -1.
    if (uses.IsString() || uses.IsNumber()) right->useCount = int32_t(uint32_t(uint64_t(uses.LongLongValue())));
    right->isConsumable = JsonBool(entry, "isConsumable");
    right->productCatalog = JsonText(entry, "productCatalog");
    right->entitlementTag = JsonText(entry, "entitlementTag");
    right->statusReasonCode = JsonText(entry, "statusReasonCode");
    right->groupName = JsonText(entry, "groupName");
    right->entitlementSource = JsonText(entry, "entitlementSource");
    right->entitlementType = JsonText(entry, "entitlementType");
    right->projectId = JsonText(entry, "projectId");
    return right;
}

// Dates go in as objects through DateValue, like the texts, so an absent date has a form of its
// own and needs no special number.
bool VELDKeystoneEntitlement::encodeWithCoder(Fdn::KeyedEncoder& coder) const {
    coder.EncodeObject("entitlementId", TextValue(entitlementId));
    coder.EncodeObject("version", TextValue(version));
    coder.EncodeObject("keystoneProductId", TextValue(keystoneProductId));
    coder.EncodeObject("grantDate", DateValue(grantDate));
    coder.EncodeObject("terminationDate", DateValue(terminationDate));
    // Stored with a capital C, unlike the answer's "managedLifecycle". The decoder reads this
    // spelling, so the two must not be made alike on one side only.
    coder.EncodeBool("managedLifeCycle", managedLifeCycle);
    coder.EncodeObject("status", TextValue(status));
    coder.EncodeInt("useCount", useCount);
    coder.EncodeBool("isConsumable", isConsumable);
    coder.EncodeObject("productCatalog", TextValue(productCatalog));
    coder.EncodeObject("entitlementTag", TextValue(entitlementTag));
    coder.EncodeObject("statusReasonCode", TextValue(statusReasonCode));
    coder.EncodeObject("groupName", TextValue(groupName));
    coder.EncodeObject("entitlementSource", TextValue(entitlementSource));
    coder.EncodeObject("entitlementType", TextValue(entitlementType));
    coder.EncodeObject("projectId", TextValue(projectId));
    return true;
}

// Mirrors encodeWithCoder key by key. A field added to the class has to be added to both, or it is
// lost when the record is stored and read back.
std::shared_ptr<Fdn::Object> VELDKeystoneEntitlement::initWithCoder(Fdn::KeyedDecoder& coder) {
    auto right = std::make_shared<VELDKeystoneEntitlement>();
    right->entitlementId = DecodeText(coder, "entitlementId");
    right->version = DecodeText(coder, "version");
    right->keystoneProductId = DecodeText(coder, "keystoneProductId");
    right->grantDate = DecodeDate(coder, "grantDate");
    right->terminationDate = DecodeDate(coder, "terminationDate");
    right->managedLifeCycle = coder.DecodeBool("managedLifeCycle");
    right->status = DecodeText(coder, "status");
    right->useCount = int32_t(coder.DecodeInt("useCount"));
    right->isConsumable = coder.DecodeBool("isConsumable");
    right->productCatalog = DecodeText(coder, "productCatalog");
    right->entitlementTag = DecodeText(coder, "entitlementTag");
    right->statusReasonCode = DecodeText(coder, "statusReasonCode");
    right->groupName = DecodeText(coder, "groupName");
    right->entitlementSource = DecodeText(coder, "entitlementSource");
    right->entitlementType = DecodeText(coder, "entitlementType");
    right->projectId = DecodeText(coder, "projectId");
    return right;
}

// The grant date is tested before it is dereferenced, as an entitlement whose date was missing or
// did not parse has none.
std::string VELDKeystoneEntitlement::description() const {
    return "VELDKeystoneEntitlement id(" + Described(entitlementId) + ") productId(" + Described(keystoneProductId) +
           ") projectId(" + Described(projectId) + ") group(" + Described(groupName) + ") tag(" +
           Described(entitlementTag) + ") granted(" +
           (grantDate ? Fdn::DescribeDate(*grantDate) : std::string("(null)")) + ")";
}

}  // namespace QZ::Social
