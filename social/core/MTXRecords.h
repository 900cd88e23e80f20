#pragma once
// The store's records: one item for sale and one store category. The social core fills them from
// the catalogue answers and keeps them in its "mtxprods" file; the store and the game read them.
// Numbers and flags are archived as decimal texts; the legacy class names "QZMTX_MTXProduct" and
// "QZMTX_Category" read as these classes, so a copy of any decoded record is of the base class.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/archive/KeyedArchive.h"
#include "platform/foundation/value/Value.h"
#include "social/core/SocialRecord.h"

namespace QZ::Social {

class MTXProduct final : public FieldRecord {
public:
    static constexpr const char* kClassName = "MTXProduct";
    static constexpr const char* kLegacyClassName = "QZMTX_MTXProduct";

    const char* className() const override { return kClassName; }
    std::shared_ptr<Platform::Foundation::Object> clone() const override { return std::make_shared<MTXProduct>(*this); }
    bool encodeWithCoder(Platform::Foundation::KeyedEncoder& coder) const override;
    std::string description() const override;
    bool isEqual(const Platform::Foundation::Object& other) const override;
    static std::shared_ptr<Platform::Foundation::Object> initWithCoder(Platform::Foundation::KeyedDecoder& coder);
    bool operator==(const MTXProduct&) const = default;

    // Absent objects are nil, as the archive keeps them.
    std::optional<std::string> m_Title;
    int32_t m_iSellId = 0;
    std::optional<std::string> m_Desc;
    std::optional<std::string> m_Version;
    std::optional<std::string> m_ProdIdentifier;
    bool m_bFreeItem = false;
    double m_dItemPrice = 0;
    std::optional<Platform::Foundation::Date> m_ReleaseDate;
    std::optional<std::string> m_Category;
    int32_t m_iPackSize = 0;
    std::optional<Platform::Foundation::Bytes> m_BinPack;
    bool m_bGranted = false;
    bool m_bDownlodable = false;
    bool m_bItemNew = false;
    std::optional<std::string> m_LocalCurrency;
    std::optional<std::string> m_CurrencySymbol;
    bool m_bConsumable = false;
    // Copied with the record, never archived.
    std::optional<std::string> m_Dummy;
};

class MTXCategory final : public FieldRecord {
public:
    static constexpr const char* kClassName = "MTXCategory";
    static constexpr const char* kLegacyClassName = "QZMTX_Category";

    const char* className() const override { return kClassName; }
    std::shared_ptr<Platform::Foundation::Object> clone() const override { return std::make_shared<MTXCategory>(*this); }
    bool encodeWithCoder(Platform::Foundation::KeyedEncoder& coder) const override;
    bool isEqual(const Platform::Foundation::Object& other) const override;
    static std::shared_ptr<Platform::Foundation::Object> initWithCoder(Platform::Foundation::KeyedDecoder& coder);
    bool operator==(const MTXCategory&) const = default;

    int32_t m_iCategoryId = 0;
    std::optional<std::string> m_Title;
    std::optional<Platform::Foundation::Bytes> m_SelImgData;
    std::optional<Platform::Foundation::Bytes> m_RegImgData;
    int32_t m_BadgesCount = 0;
};

// Both classes with their legacy names.
void RegisterMTXClasses(Platform::Foundation::ClassRegistry& registry);

}  // namespace QZ::Social
