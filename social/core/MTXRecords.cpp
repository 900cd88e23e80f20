/*
 * Turns the store's product and category records into keyed archive entries and back. Encoding
 * writes each field under a fixed text key: absent texts, dates and byte blocks as null values,
 * numbers and flags as decimal texts. Decoding starts from a default record and fills it field by
 * field, so a key that is absent or holds another kind leaves that field empty, zero or false and
 * does not fail the record. The keys in an encoder and its matching decoder must stay identical.
 * The registration function at the end links the archived class names, current and legacy, to the
 * decoders.
 */
#include "social/core/MTXRecords.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace QZ::Social {

namespace Fdn = Platform::Foundation;

namespace {

// The key is written even when the text is absent; the null value fails the IsString test in
// DecodeText and comes back as nullopt. An empty text stays distinct from an absent one.
Fdn::Value Text(const std::optional<std::string>& text) { return text ? Fdn::Value(*text) : Fdn::Value(); }
Fdn::Value Data(const std::optional<Fdn::Bytes>& bytes) { return bytes ? Fdn::Value(*bytes) : Fdn::Value(); }

// Takes 64 bits so that int32_t fields and flags share one path: 42 is stored as "42", true as "1"
// and false as "0".
void EncodeDecimal(Fdn::KeyedEncoder& coder, const char* key, int64_t value) {
    coder.EncodeObject(key, Fdn::Value(std::to_string(value)));
}

// Objects of another kind read as nil, so a damaged field never turns into something else.
std::optional<std::string> DecodeText(Fdn::KeyedDecoder& coder, const char* key) {
    Fdn::Value value = coder.DecodeObject(key);
    if (!value.IsString()) return std::nullopt;
    return value.String();
}

std::optional<Fdn::Bytes> DecodeData(Fdn::KeyedDecoder& coder, const char* key) {
    Fdn::Value value = coder.DecodeObject(key);
    // The kind is tested before GetBytes, so a text under this key gives nullopt and is not
    // reinterpreted as bytes.
    if (!value.IsBytes()) return std::nullopt;
    return value.GetBytes();
}

std::optional<Fdn::Date> DecodeDate(Fdn::KeyedDecoder& coder, const char* key) {
    Fdn::Value value = coder.DecodeObject(key);
    if (!value.IsDate()) return std::nullopt;
    return value.GetDate();
}

// The number fields are texts; a missing key or another kind reads as 0.
std::string DecimalText(Fdn::KeyedDecoder& coder, const char* key) {
    Fdn::Value value = coder.DecodeObject(key);
    return value.IsString() ? value.String() : std::string();
}

// Goes through the text form that EncodeDecimal wrote, so the number 7 is expected here as the
// text "7".
int32_t DecodeInt(Fdn::KeyedDecoder& coder, const char* key) { return Fdn::IntValueOf(DecimalText(coder, key)); }
bool DecodeFlag(Fdn::KeyedDecoder& coder, const char* key) { return Fdn::BoolValueOf(DecimalText(coder, key)); }
// strtod reads the longest numeric prefix: "4.990000" gives 4.99, and a text that does not begin
// with a number gives 0.
double DecodeReal(Fdn::KeyedDecoder& coder, const char* key) {
    const std::string text = DecimalText(coder, key);
    return text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
}

std::string Described(const std::optional<std::string>& text) { return text ? *text : "(null)"; }

}  // namespace

bool MTXProduct::encodeWithCoder(Fdn::KeyedEncoder& coder) const {
    coder.EncodeObject("title", Text(m_Title));
    coder.EncodeObject("version", Text(m_Version));
    coder.EncodeObject("prodIdentifier", Text(m_ProdIdentifier));
    coder.EncodeObject("releaseDate", m_ReleaseDate ? Fdn::Value(*m_ReleaseDate) : Fdn::Value());
    coder.EncodeObject("category", Text(m_Category));
    coder.EncodeObject("binPack", Data(m_BinPack));
    coder.EncodeObject("desc", Text(m_Desc));
    coder.EncodeObject("localCurrency", Text(m_LocalCurrency));
    coder.EncodeObject("currency", Text(m_CurrencySymbol));
    EncodeDecimal(coder, "sellId", m_iSellId);
    char price[64];
    // %f keeps six decimals, so 4.99 is stored as "4.990000" and finer fractions are rounded.
    // DecodeReal reads this text back.
    std::snprintf(price, sizeof price, "%f", m_dItemPrice);
    coder.EncodeObject("itemPrice", Fdn::Value(std::string(price)));
    EncodeDecimal(coder, "packSize", m_iPackSize);
    EncodeDecimal(coder, "granted", m_bGranted);
    EncodeDecimal(coder, "freeItem", m_bFreeItem);
    EncodeDecimal(coder, "downloadable", m_bDownlodable);
    EncodeDecimal(coder, "itemNew", m_bItemNew);
    EncodeDecimal(coder, "consumable", m_bConsumable);
    return true;
}

// Always returns a product, even from an archive without any of these keys. m_Dummy has no key and
// therefore keeps its default. Two keys differ from their members: "currency" fills
// m_CurrencySymbol and "downloadable" fills m_bDownlodable.
std::shared_ptr<Fdn::Object> MTXProduct::initWithCoder(Fdn::KeyedDecoder& coder) {
    auto product = std::make_shared<MTXProduct>();
    product->m_Title = DecodeText(coder, "title");
    product->m_Version = DecodeText(coder, "version");
    product->m_ProdIdentifier = DecodeText(coder, "prodIdentifier");
    product->m_ReleaseDate = DecodeDate(coder, "releaseDate");
    product->m_Category = DecodeText(coder, "category");
    product->m_BinPack = DecodeData(coder, "binPack");
    product->m_Desc = DecodeText(coder, "desc");
    product->m_LocalCurrency = DecodeText(coder, "localCurrency");
    product->m_CurrencySymbol = DecodeText(coder, "currency");
    product->m_iSellId = DecodeInt(coder, "sellId");
    product->m_dItemPrice = DecodeReal(coder, "itemPrice");
    product->m_iPackSize = DecodeInt(coder, "packSize");
    product->m_bGranted = DecodeFlag(coder, "granted");
    product->m_bFreeItem = DecodeFlag(coder, "freeItem");
    product->m_bDownlodable = DecodeFlag(coder, "downloadable");
    product->m_bItemNew = DecodeFlag(coder, "itemNew");
    product->m_bConsumable = DecodeFlag(coder, "consumable");
    return product;
}

// Shows only five of the texts; an absent one appears as "(null)", for example "Title((null))".
std::string MTXProduct::description() const {
    return "Title(" + Described(m_Title) + ") ProdId(" + Described(m_ProdIdentifier) + ") Cat(" +
           Described(m_Category) + ") Ver(" + Described(m_Version) + ") Desc(" + Described(m_Desc) + ")";
}

bool MTXProduct::isEqual(const Fdn::Object& other) const {
    return SameRecord(*this, other);
}

bool MTXCategory::encodeWithCoder(Fdn::KeyedEncoder& coder) const {
    EncodeDecimal(coder, "categoryId", m_iCategoryId);
    coder.EncodeObject("title", Text(m_Title));
    coder.EncodeObject("selImgData", Data(m_SelImgData));
    coder.EncodeObject("regImgData", Data(m_RegImgData));
    EncodeDecimal(coder, "badgesCount", m_BadgesCount);
    return true;
}

// Mirrors the category encoder key by key; the two images are optional, so a category without them
// decodes with both empty.
std::shared_ptr<Fdn::Object> MTXCategory::initWithCoder(Fdn::KeyedDecoder& coder) {
    auto category = std::make_shared<MTXCategory>();
    category->m_iCategoryId = DecodeInt(coder, "categoryId");
    category->m_Title = DecodeText(coder, "title");
    category->m_SelImgData = DecodeData(coder, "selImgData");
    category->m_RegImgData = DecodeData(coder, "regImgData");
    category->m_BadgesCount = DecodeInt(coder, "badgesCount");
    return category;
}

bool MTXCategory::isEqual(const Fdn::Object& other) const {
    return SameRecord(*this, other);
}

// The legacy names are aliases of the current ones, so records archived under either name go
// through the same decoder and become the same C++ type.
void RegisterMTXClasses(Fdn::ClassRegistry& registry) {
    registry.Register(MTXProduct::kClassName, &MTXProduct::initWithCoder);
    registry.Register(MTXCategory::kClassName, &MTXCategory::initWithCoder);
    registry.RegisterAlias(MTXProduct::kLegacyClassName, MTXProduct::kClassName);
    registry.RegisterAlias(MTXCategory::kLegacyClassName, MTXCategory::kClassName);
}

}  // namespace QZ::Social
