/*
 * Holds what the store screens show and what is known of each item's state, and turns both into
 * archives and back. Two dictionaries keyed by the sell id as text carry the states and the
 * versions. An object built for a store loads them on construction and writes them back on
 * destruction, while copies and decoded objects have no store and skip both. The status calls join
 * these dictionaries with the item list, so they also answer, with less knowledge, when the list
 * is missing. The coder methods carry the lists and settings too.
 */
#include "store/screens/MTXStoreInfo.h"

#include "store/context/StoreContext.h"
#include "store/screens/MTXStoreController.h"

namespace QZ::Store {

namespace Fdn = Platform::Foundation;
using Social::Banner;
using Social::MTXCategory;
using Social::MTXProduct;
using Social::Ticker;

namespace {

// The records of that class in an archived list; elements of any other class are dropped.
template <class T>
std::vector<std::shared_ptr<T>> RecordsOf(const Fdn::Value& list) {
    std::vector<std::shared_ptr<T>> records;
    // A value that is no array gives an empty list, so a caller that must tell a missing list from
    // an empty one has to test IsArray itself, as initWithCoder does.
    if (!list.IsArray()) return records;
    for (const Fdn::Value& element : list.GetArray())
        if (auto record = element.As<T>(T::kClassName)) records.push_back(record);
    return records;
}

// Null records are left out, so the archived list can be shorter than the one in memory.
template <class T>
Fdn::Value ListValue(const std::vector<std::shared_ptr<T>>& records) {
    Fdn::Array list;
    for (const auto& record : records)
        if (record) list.push_back(Fdn::Value(std::shared_ptr<Fdn::Object>(record)));
    return Fdn::Value(std::move(list));
}

// Keeps the entries whose key and value are both text, the form updateItemStatus writes. A state
// stored as a number would be dropped here and its item would have no stored state.
Fdn::Dictionary TextDictionary(const Fdn::Value& value) {
    Fdn::Dictionary texts;
    if (!value.IsDictionary()) return texts;
    for (const auto& [key, entry] : value.GetDictionary().Entries())
        if (key.IsText() && entry.IsString()) texts.Set(key, entry);
    return texts;
}

}  // namespace

MTXStoreInfo::MTXStoreInfo(StoreContext& store) : mpStore(&store) { LoadStatusData(); }

// mpStore stays null, so a copy that goes away does not overwrite the state file. The lists copy
// shared pointers: a product changed through one object is changed in the other as well.
MTXStoreInfo::MTXStoreInfo(const MTXStoreInfo& other)
    : Fdn::Object(),
      mtxItemState(other.mtxItemState),
      mtxItemVersion(other.mtxItemVersion),
      mtxItemsList(other.mtxItemsList),
      mtxCatsList(other.mtxCatsList),
      mtxThumbsList(other.mtxThumbsList),
      mtxTickerList(other.mtxTickerList),
      mtxBanner(other.mtxBanner),
      m_LangCode(other.m_LangCode),
      m_CurrCat(other.m_CurrCat),
      m_VisitedCats(other.m_VisitedCats) {}

MTXStoreInfo::~MTXStoreInfo() {
    if (mpStore) SaveStatusData();
}

std::shared_ptr<Fdn::Object> MTXStoreInfo::clone() const { return std::make_shared<MTXStoreInfo>(*this); }

// The archive's root is an array with the states first and the versions second; states alone are
// accepted. When the data is missing, empty or unreadable, both dictionaries stay as they are,
// which on a first run means empty.
void MTXStoreInfo::LoadStatusData() {
    if (!mpStore) return;
    const std::optional<Fdn::Bytes> data = mpStore->Core().LoadDataForKey(kStateFile, false);
    if (!data || data->empty()) return;
    const Fdn::Result<Fdn::Value> root = Fdn::UnarchiveRootObject(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), mpStore->Foundation().Classes());
    if (!root.Ok()) {
        mpStore->DebugLog("Exception unarchiving 'itemState'");
        return;
    }
    if (!root.value.IsArray() || root.value.GetArray().empty()) return;
    const Fdn::Array& parts = root.value.GetArray();
    mtxItemState = TextDictionary(parts[0]);
    if (parts.size() > 1) mtxItemVersion = TextDictionary(parts[1]);
}

void MTXStoreInfo::SaveStatusData() {
    if (!mpStore) return;
    const Fdn::Result<Fdn::Bytes> archive =
        Fdn::ArchiveRootObject(Fdn::Value(Fdn::Array{Fdn::Value(mtxItemState), Fdn::Value(mtxItemVersion)}));
    // A failed or empty archive is not written, so the file saved earlier stays in place.
    if (archive.Ok() && !archive.value.empty()) mpStore->Core().SaveDataForKey(archive.value, kStateFile, false);
}

std::shared_ptr<MTXProduct> MTXStoreInfo::FindItem(int32_t sellId) const {
    const int32_t index = findItemIndex(sellId);
    return index < 0 ? nullptr : (*mtxItemsList)[size_t(index)];
}

int32_t MTXStoreInfo::findItemIndex(int32_t sellId) const {
    if (!mtxItemsList) return -1;
    for (size_t i = 0; i < mtxItemsList->size(); ++i)
        if ((*mtxItemsList)[i] && (*mtxItemsList)[i]->m_iSellId == sellId) return int32_t(i);
    return -1;
}

// Reading can also write: a granted item without a stored state is recorded as bought. An
// installed item whose listed version differs from the recorded one is reported as bought, so its
// install is offered again, while the stored state stays. With "3" and version "1.0" stored and
// "1.1" in the list, the answer is 2.
int32_t MTXStoreInfo::getItemStatus(int32_t sellId) {
    const std::string key = std::to_string(sellId);
    const Fdn::Value* state = mtxItemState.Find(key);
    const Fdn::Value* version = mtxItemVersion.Find(key);
    const std::shared_ptr<MTXProduct> item = FindItem(sellId);
    if (!state && item && item->m_bGranted) {
        updateItemStatus(sellId, kItemBought);
        return kItemBought;
    }
    const int32_t stored = state ? state->IntValue() : kItemNotBought;
    if (stored == kItemInstalled && item && version && version->IsString() && item->m_Version != version->String())
        return kItemBought;
    return stored;
}

// States are stored as text, together with the item's version, which getItemStatus later compares.
// For an id that is not in the list the state is stored as given and the version entry is left
// alone.
void MTXStoreInfo::updateItemStatus(int32_t sellId, int32_t state) {
    const std::shared_ptr<MTXProduct> item = FindItem(sellId);
    // A consumable item can be bought again once installed.
    if (state == kItemInstalled && item && item->m_bConsumable) state = kItemBoughtConsumable;
    const std::string key = std::to_string(sellId);
    mtxItemState.Set(key, Fdn::Value(std::to_string(state)));
    if (item && item->m_Version) mtxItemVersion.Set(key, Fdn::Value(*item->m_Version));
}

// Goes by the stored states alone, so an item that getItemStatus reports as bought because of a
// newer version is still named here.
std::vector<std::string> MTXStoreInfo::getDownloadedItemsList() const {
    std::vector<std::string> installed;
    for (const auto& [key, state] : mtxItemState.Entries())
        if (state.IntValue() == kItemInstalled) installed.push_back(key.ToText());
    return installed;
}

std::optional<std::string> MTXStoreInfo::getString(const std::string& name) const {
    MTXStoreController* controller = mpStore ? mpStore->StoreController() : nullptr;
    return controller ? controller->getString(name) : std::nullopt;
}

std::optional<std::string> MTXStoreInfo::getImageName(const std::string& name) const {
    MTXStoreController* controller = mpStore ? mpStore->StoreController() : nullptr;
    return controller ? controller->getImageName(name) : std::nullopt;
}

void MTXStoreInfo::launchURL(const std::string& link) {
    if (mpStore) mpStore->Core().OpenActionLink(link);
}

// The item and ticker lists are encoded as a null value when missing, so that decoding can tell
// missing from empty.
bool MTXStoreInfo::encodeWithCoder(Fdn::KeyedEncoder& coder) const {
    coder.EncodeObject("mtxItemState", Fdn::Value(mtxItemState));
    coder.EncodeObject("mtxItemVersion", Fdn::Value(mtxItemVersion));
    coder.EncodeObject("mtxItemsList", mtxItemsList ? ListValue(*mtxItemsList) : Fdn::Value());
    coder.EncodeObject("mtxCatsList", ListValue(mtxCatsList));
    coder.EncodeObject("mtxThumbsList", ListValue(mtxThumbsList));
    coder.EncodeObject("mtxTickerList", mtxTickerList ? ListValue(*mtxTickerList) : Fdn::Value());
    coder.EncodeObject("mtxBanner", mtxBanner ? Fdn::Value(std::shared_ptr<Fdn::Object>(mtxBanner)) : Fdn::Value());
    coder.EncodeObject("m_LangCode", Fdn::Value(m_LangCode));
    coder.EncodeObject("m_CurrCat", m_CurrCat ? Fdn::Value(*m_CurrCat) : Fdn::Value());
    Fdn::Array visited;
    for (const std::string& category : m_VisitedCats) visited.push_back(Fdn::Value(category));
    coder.EncodeObject("m_VisitedCats", Fdn::Value(std::move(visited)));
    return true;
}

// The new object belongs to no store. A language, category or list of the wrong type leaves the
// field at its default, so the language falls back to "en".
std::shared_ptr<Fdn::Object> MTXStoreInfo::initWithCoder(Fdn::KeyedDecoder& coder) {
    auto info = std::make_shared<MTXStoreInfo>();
    info->mtxItemState = TextDictionary(coder.DecodeObject("mtxItemState"));
    info->mtxItemVersion = TextDictionary(coder.DecodeObject("mtxItemVersion"));
    const Fdn::Value items = coder.DecodeObject("mtxItemsList");
    if (items.IsArray()) info->mtxItemsList = RecordsOf<MTXProduct>(items);
    info->mtxCatsList = RecordsOf<MTXCategory>(coder.DecodeObject("mtxCatsList"));
    info->mtxThumbsList = RecordsOf<Banner>(coder.DecodeObject("mtxThumbsList"));
    const Fdn::Value tickers = coder.DecodeObject("mtxTickerList");
    if (tickers.IsArray()) info->mtxTickerList = RecordsOf<Ticker>(tickers);
    info->mtxBanner = coder.DecodeObject("mtxBanner").As<Banner>(Banner::kClassName);
    const Fdn::Value language = coder.DecodeObject("m_LangCode");
    if (language.IsString()) info->m_LangCode = language.String();
    const Fdn::Value category = coder.DecodeObject("m_CurrCat");
    if (category.IsString()) info->m_CurrCat = category.String();
    const Fdn::Value visited = coder.DecodeObject("m_VisitedCats");
    if (visited.IsArray())
        for (const Fdn::Value& entry : visited.GetArray())
            if (entry.IsString()) info->m_VisitedCats.push_back(entry.String());
    return info;
}

void MTXStoreInfo::Register(Fdn::ClassRegistry& registry) {
    registry.Register(kClassName, &MTXStoreInfo::initWithCoder);
    // Archives that carry the legacy class name decode through the same function.
    registry.RegisterAlias(kLegacyClassName, kClassName);
}

}  // namespace QZ::Store
