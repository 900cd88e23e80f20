// The store answers: the full store (41), one list each (40, 42 to 46, 48), the promotions (63)
// and the image versions (58).

#include <memory>
#include <set>
#include <string>

#include "game/GameData.h"
#include "game/ResponseParser.h"
#include "game/StoreData.h"
#include "net/game/DownloadCache.h"
#include "net/game/DownloadTracker.h"

namespace ResponseParser {
namespace {

using JsonTree::Node;

// Null as long as there is no GameData; the parsers test for it before they touch the store.
StoreData* Store() {
    GameData* data = GameData::GetInstance();
    return data ? data->GetStore() : nullptr;
}

// Appends a record for each element in order; the first element that does not read ends the
// list with false, keeping the ones before it.
template <typename Record, typename ReadFn, typename AddFn>
bool ReadList(const JsonTree::Array* array, ReadFn read, AddFn add) {
    // The record belongs to the unique_ptr until it is added, so one whose read fails is freed and
    // never reaches the store.
    for (const Node* element : Objects(array)) {
        auto record = std::make_unique<Record>();
        if (!read(element, *record)) return false;
        add(std::move(record));
    }
    return true;
}

// Numbers and flags are read straight into the category, while texts pass through one shared
// buffer. Each setter therefore has to run before the next text is read.
bool ReadCategory(const Node* node, StoreCategory& category) {
    Reader fields(node);
    char text[512];
    if (!fields.Int("id", category.mId, true) || !fields.Text("name", text, true)) return false;
    category.SetName(text);
    if (!fields.Text("picture", text, true)) return false;
    category.SetPicture(text);
    // The chain stops at the first key that fails, and the description comes last, so the buffer
    // holds it when the chain succeeds.
    if (!fields.Int("pictureversion", category.mPictureVersion, true) || !fields.Truth("locked", category.mbLocked, true) ||
        !fields.Truth("promo", category.mbPromo, true) || !fields.Text("description", text, true))
        return false;
    category.SetDescription(text);
    return true;
}

bool ReadTransferItem(const Node* node, StoreTransferItem& item) {
    // The result of the common part is not used: the level type alone decides whether the item is
    // kept.
    ReadCatalogItem(node, &item);
    return Reader(node).Int("levelType", item.mLevelType, true);
}

// Match-credit packs and roulette tickets.
bool ReadCatalogueEntry(const Node* node, StoreCatalogItem& item) {
    // Here the id is a number and every key is required, unlike in ReadCatalogItem, where the id
    // is a text and only id and name count. The keys differ too: "picture" and "description"
    // instead of "largeImage" and "longText".
    Reader fields(node);
    char text[512];
    if (!fields.Int("id", item.mCatalogueId, true) || !fields.Text("name", text, true)) return false;
    item.SetName(text);
    if (!fields.Text("picture", text, true)) return false;
    item.SetPicture(text);
    if (!fields.Int("pictureversion", item.mPictureVersion, true) || !fields.Int("premiumCoins", item.mPremiumPrice, true) ||
        !fields.Int("coins", item.mCoinPrice, true) || !fields.Int("quantity", item.mQuantity, true) ||
        !fields.Truth("promo", item.mbPromo, true) || !fields.Truth("locked", item.mbLocked, true) ||
        !fields.Text("description", text, true))
        return false;
    item.SetDescription(text);
    return true;
}

// The common part is read first without judging it; the pack fails only when its content array is
// missing.
bool ReadPack(const Node* node, StorePack& pack) {
    ReadCatalogItem(node, &pack);
    const JsonTree::Array* content = Node::GetArray(node, "content");
    if (!content) return false;
    // Content beyond the pack's slots is ignored, which keeps the slot index below kSlots.
    const uint32_t count = std::min<uint32_t>(JsonTree::Array::GetCount(content), StorePack::kSlots);
    for (uint32_t slot = 0; slot < count; ++slot) {
        // Each slot is an array of up to three numbers: [7, 2, 5] at index 1 sets A to 7, B to 2
        // and C to 5 of slot 1. The size tests let a shorter one such as [7] set A alone.
        const std::vector<int32_t> triplet = Integers(JsonTree::Array::GetArray(content, slot));
        if (triplet.size() > 0) pack.SetContentValueA(triplet[0], int32_t(slot));
        if (triplet.size() > 1) pack.SetContentValueB(triplet[1], int32_t(slot));
        if (triplet.size() > 2) pack.SetContentValueC(triplet[2], int32_t(slot));
    }
    return true;
}

// The common part does not decide the result; type, screen and expiry do, and each is required.
// The screen is added to the promotion rather than set.
bool ReadPromo(const Node* node, StorePromo& promo) {
    ReadCatalogItem(node, &promo);
    Reader fields(node);
    char text[128];
    int32_t expires = 0;
    if (!fields.Text("type", text, true)) return false;
    promo.SetType(text);
    if (!fields.Text("screen", text, true)) return false;
    promo.AddScreen(text);
    if (!fields.Int("expires", expires, true)) return false;
    promo.SetExpires(expires);
    return true;
}

bool ReadCategories(StoreData& store, const JsonTree::Array* array) {
    return ReadList<StoreCategory>(array, ReadCategory, [&](auto c) { store.AddCategory(std::move(c)); });
}

// The list number only passes through to the store; the caller clears the same list beforehand.
bool ReadTransfers(StoreData& store, const JsonTree::Array* array, int32_t list) {
    return ReadList<StoreTransferItem>(array, ReadTransferItem, [&](auto t) { store.AddTransferItem(list, std::move(t)); });
}

bool ReadMatchCredits(StoreData& store, const JsonTree::Array* array) {
    return ReadList<StoreCatalogItem>(array, ReadCatalogueEntry, [&](auto c) { store.AddMatchCredit(std::move(c)); });
}

// The pack reader alone needs its array.
bool ReadPacks(StoreData& store, const JsonTree::Array* array) {
    return array && ReadList<StorePack>(array, ReadPack, [&](auto p) { store.AddPack(std::move(p)); });
}

// The store and "ServerResponse" of an answer, or false.
bool Begin(const JsonTree::Node* root, StoreData*& store, const Node*& response) {
    // Both outputs are written before the test, so the callers may pass uninitialised pointers,
    // but may use them only after true.
    store = Store();
    response = Node::GetChild(root, "ServerResponse");
    return store && response;
}

}  // namespace

// Fills the part that transfer items, packs and promotions have in common. Whatever can be read is
// stored, even when the result is false.
bool ReadCatalogItem(const JsonTree::Node* node, StoreItem* item) {
    if (!node || !item) return false;
    Reader fields(node);
    char text[512];
    if (fields.Text("id", text, true)) item->SetId(text);
    if (fields.Text("name", text, true)) item->SetName(text);
    // The verdict is taken here, after id and name, so that none of the optional keys below can
    // make the item fail.
    const bool read = fields.Ok();
    // Pairs each optional key with its setter as a member function pointer; a further text needs
    // only another row.
    static constexpr struct {
        JsonTree::Key mKey;
        void (StoreItem::*mSet)(const char*);
    } kTexts[] = {
        {"shortText", &StoreItem::SetShortText},
        {"longText", &StoreItem::SetDescription},
        {"smallImage", &StoreItem::SetSmallImage},
        {"largeImage", &StoreItem::SetPicture},
    };
    for (const auto& [key, set] : kTexts) {
        // An absent key leaves the item's text as it was, instead of setting it from a buffer that
        // still holds the text before.
        if (fields.Has(key)) {
            fields.Text(key, text);
            (item->*set)(text);
        }
    }
    // Read straight into the item with the results unused, as versions and prices are optional
    // here.
    fields.Int("smallImageVersion", item->mSmallImageVersion);
    fields.Int("largeImageVersion", item->mPictureVersion);
    fields.Int("premiumCoins", item->mPremiumPrice);
    fields.Int("coins", item->mCoinPrice);
    return read;
}

bool ParseStore(const JsonTree::Node* root) {
    StoreData* store = Store();
    if (!store) return false;
    // The lists are emptied before the answer is examined, so an answer without "ServerResponse"
    // leaves them empty. The parsers of single lists check first and then clear.
    store->ClearCategories();
    store->ClearTransferList(0);
    store->ClearTacticList(0);
    store->ClearPacks();
    store->ClearMatchCredits();
    // The roulette tickets are cleared here but not filled by this answer;
    // ParseRouletteTicketItems brings them.
    store->ClearRouletteTickets();
    const Node* response = Node::GetChild(root, "ServerResponse");
    if (!response) return false;
    Reader fields(response);
    // Every part is read, whichever failed before it.
    bool read = ReadCategories(*store, fields.Array("maincat"));
    read &= ReadTransfers(*store, fields.Array("trsdata"), 0);
    read &= ReadMatchCredits(*store, fields.Array("mclst"));
    int32_t refresh = 0;
    // The timer is optional in the full store and simply is not restarted without it;
    // ParseStoreEquipment requires it.
    if (fields.Int("refresh", refresh)) store->StartRefreshTimer(refresh);
    read &= ReadStoreEquipment(fields.Array("eqlst"), 0);
    read &= ReadStoreTactics(fields.Array("tctlst"), 0);
    // Without "eqdata" the result is false, because ReadPacks needs its array, but the parts read
    // before it stay in the store.
    read &= ReadPacks(*store, fields.Array("eqdata"));
    return read;
}

// The old categories go only after Begin succeeded. A missing "categoryList" then reads as an
// empty list and still gives true.
bool ParseCategories(const JsonTree::Node* root) {
    StoreData* store;
    const Node* response;
    if (!Begin(root, store, response)) return false;
    store->ClearCategories();
    return ReadCategories(*store, Node::GetArray(response, "categoryList"));
}

bool ParseTransferItems(const JsonTree::Node* root, int32_t list) {
    StoreData* store;
    const Node* response;
    if (!Begin(root, store, response)) return false;
    // The list cleared and the list filled are the same one, so the other transfer lists keep
    // their items.
    store->ClearTransferList(list);
    return ReadTransfers(*store, Node::GetArray(response, "data"), list);
}

bool ParseMatchCreditItems(const JsonTree::Node* root) {
    StoreData* store;
    const Node* response;
    if (!Begin(root, store, response)) return false;
    store->ClearMatchCredits();
    return ReadMatchCredits(*store, Node::GetArray(response, "MatchCreditList"));
}

// Tickets use the same record and reader as match-credit packs; only the key and the list they are
// added to differ.
bool ParseRouletteTicketItems(const JsonTree::Node* root) {
    StoreData* store;
    const Node* response;
    if (!Begin(root, store, response)) return false;
    store->ClearRouletteTickets();
    return ReadList<StoreCatalogItem>(Node::GetArray(response, "RouletteTicketsList"), ReadCatalogueEntry,
                                      [&](auto c) { store->AddRouletteTicket(std::move(c)); });
}

bool ParseStoreEquipment(const JsonTree::Node* root) {
    StoreData* store;
    const Node* response;
    if (!Begin(root, store, response)) return false;
    Reader fields(response);
    int32_t refresh = 0;
    // Checked before the equipment is read: without it neither the timer nor the equipment is
    // touched by this answer.
    if (!fields.Int("refresh", refresh, true)) return false;
    store->StartRefreshTimer(refresh);
    return ReadStoreEquipment(fields.Array("eqlst"), 0);
}

bool ParsePacks(const JsonTree::Node* root) {
    StoreData* store;
    const Node* response;
    if (!Begin(root, store, response)) return false;
    // Cleared before the array is looked up, so an answer without "data" returns false and leaves
    // no packs.
    store->ClearPacks();
    return ReadPacks(*store, Node::GetArray(response, "data"));
}

bool ParsePromos(const JsonTree::Node* root) {
    StoreData* store;
    const Node* response;
    if (!Begin(root, store, response)) return false;
    // Not cleared: a promotion replaces the one of its id.
    return ReadList<StorePromo>(Node::GetArray(response, "data"), ReadPromo,
                                [&](auto p) { store->AddPromo(std::move(p)); });
}

void ReadImageVersions(const JsonTree::Array* array) {
    // Only names the caches would store are asked for, each once per answer.
    std::set<std::string> requested;
    for (const Node* element : Objects(array)) {
        const char* name = JsonTree::Value::GetString(Node::GetValue(element, "name"));
        const JsonTree::Value* version = Node::GetValue(element, "version");
        // Either kind of number will do as a version; a text such as "3" does not count.
        const bool number = version && (version->GetKind() == JsonTree::kValueInteger ||
                                         version->GetKind() == JsonTree::kValueFloat);
        // The order matters: the null test comes first because the later ones use the name, and
        // the insert comes last so that a rejected entry does not reserve its name. If an entry
        // without a version is followed by one of the same name with version 3, the second is
        // requested; a third is skipped as a duplicate.
        if (!name || !number || !DownloadCache::IsSafeName(name) || !requested.insert(name).second) continue;
        // The version is cut to its low 32 bits through unsigned types: 4294967298 becomes 2.
        DownloadTracker::Instance()->RequestAsset(name, int32_t(uint32_t(uint64_t(JsonTree::Value::GetInt64(version)))));
    }
}

// Needs only "ServerResponse"; entries that ReadImageVersions skips do not make the answer fail.
bool ParseImages(const JsonTree::Node* root) {
    const Node* response = Node::GetChild(root, "ServerResponse");
    if (!response) return false;
    ReadImageVersions(Node::GetArray(response, "images"));
    return true;
}

}  // namespace ResponseParser
