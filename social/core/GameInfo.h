/*
 * Declares two plain value records whose fields are public and filled directly by their static
 * factory functions. Each class supplies its name, a copy, a comparison and an archive form
 * through the common record interface. Numbers and flags start at zero or false, while texts and
 * dates start absent, so a record that is only partly filled is still well defined.
 */
#pragma once
// A catalogue entry of one of the maker's games, and one entitlement of the account service.

#include <cstdint>
#include <memory>

#include "social/core/RecordCoding.h"
#include "social/core/SocialRecord.h"

namespace QZ::Social {

class GameInfo final : public FieldRecord {
public:
    static constexpr const char* kClassName = "GameInfo";
    const char* className() const override { return kClassName; }
    // The copy is made by the copy constructor, so a newly added field is carried over without a
    // change here.
    std::shared_ptr<Fdn::Object> clone() const override { return std::make_shared<GameInfo>(*this); }
    bool encodeWithCoder(Fdn::KeyedEncoder& coder) const override;
    bool isEqual(const Fdn::Object& other) const override { return SameRecord(*this, other); }
    std::string description() const override;
    static std::shared_ptr<Fdn::Object> initWithCoder(Fdn::KeyedDecoder& coder);
    // One entry of the game-info answer.
    static std::shared_ptr<GameInfo> FromJson(const Fdn::Value& entry);
    // Compares every field in order of declaration. A new field joins the comparison by itself,
    // but encodeWithCoder, initWithCoder and FromJson list theirs by hand.
    bool operator==(const GameInfo&) const = default;

    int32_t m_sellId = 0;
    int32_t m_vantorDMGId = 0;
    int32_t m_productId = 0;
    // Absent and empty are different values here and make two records unequal.
    OptText m_bundleId;
    OptText m_bundleIdentifier;
    OptText m_title;
    OptText m_imageUrl;
    OptText m_gameUrl;
    OptText m_storeUrl;
    bool m_isChallengeable = false;
};

class VELDKeystoneEntitlement final : public FieldRecord {
public:
    static constexpr const char* kClassName = "VELDKeystoneEntitlement";
    const char* className() const override { return kClassName; }
    std::shared_ptr<Fdn::Object> clone() const override { return std::make_shared<VELDKeystoneEntitlement>(*this); }
    bool encodeWithCoder(Fdn::KeyedEncoder& coder) const override;
    bool isEqual(const Fdn::Object& other) const override { return SameRecord(*this, other); }
    std::string description() const override;
    // Reads the archive form, whose keys differ in places from those initWithKeystoneDictionary
    // expects.
    static std::shared_ptr<Fdn::Object> initWithCoder(Fdn::KeyedDecoder& coder);
    // From the account service's entitlement object.
    static std::shared_ptr<VELDKeystoneEntitlement> initWithKeystoneDictionary(const Fdn::Value& entry);
    // "yyyy-MM-dd'T'HH':'mm'Z'" in UTC; anything else (or nothing) gives no date.
    static OptDate ParseKeystoneDate(const Fdn::Value& text);
    // Two entitlements are equal only when all fields match, so a change of useCount or status
    // alone makes them differ.
    bool operator==(const VELDKeystoneEntitlement&) const = default;

    OptText entitlementId;
    OptText version;
    OptText keystoneProductId;
    // Absent when the service's text was missing or not in the expected form, so test it before
    // use.
    OptDate grantDate;
    OptDate terminationDate;
    bool managedLifeCycle = false;
    OptText status;
    int32_t useCount = 0;
    bool isConsumable = false;
    OptText productCatalog;
    OptText entitlementTag;
    OptText statusReasonCode;
    OptText groupName;
    OptText entitlementSource;
    OptText entitlementType;
    OptText projectId;
};

}  // namespace QZ::Social
