/*
 * Keeps the store entries in lists of unique_ptr, with the promotions in a map, and looks them up
 * by linear search or by key. Pending purchases and the two pages are raw pointers into those
 * lists, so the methods that clear a list or remove a tactic first drop such pointers, or keep the
 * pending item alive. StartPurchase finds an item by kind and remembers it as pending.
 * UpdateRefresh measures the countdown set by StartRefreshTimer against the session clock and asks
 * for a new equipment offer when it runs out, while ExpirePromos works on the game clock.
 */
#include "game/StoreData.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/runtime/NameHash.h"
#include "game/GameClock.h"
#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/GameSession.h"
#include "game/GameText.h"
#include "game/IGameUi.h"

namespace {

bool ValidList(int32_t list) { return list == 0 || list == 1; }

// One static list per item type, so the getters can return a reference that stays valid even for a
// bad list number.
template <typename T>
const StoreData::List<T>& EmptyList() {
    static const StoreData::List<T> empty;
    return empty;
}

// Returns the first match in list order, so the earlier of two duplicates wins. Entries are
// dereferenced unchecked, which relies on the Add methods refusing null.
template <typename T, typename Match>
T* FindIn(const StoreData::List<T>& list, Match match) {
    for (const auto& item : list) {
        if (match(*item)) return item.get();
    }
    return nullptr;
}

// An entry may hold no card; it then matches no text.
bool HasCardText(const StoreTacticItem& item, const char* textId) {
    return item.GetTactic() && strcmp(item.GetTactic()->GetTextId(), textId) == 0;
}

}  // namespace

// Compares addresses, not ids, so a pending item of the other list with the same id stays pending.
// It has to run before the list is cleared, because an emptied list would match nothing and leave
// the pointer dangling.
template <typename T>
void StoreData::DropPending(const List<T>& list, T*& pending) {
    if (FindIn(list, [&](const T& item) { return &item == pending; })) pending = nullptr;
}

// Removes just the page entries owned by the given list and keeps the rest in order. Like
// DropPending, it needs the list still filled.
void StoreData::DropFromEquipmentPage(const List<StoreEquipmentItem>& list) {
    std::erase_if(mEquipmentPage, [&](const StoreEquipmentItem* entry) {
        return FindIn(list, [&](const StoreEquipmentItem& item) { return &item == entry; }) != nullptr;
    });
}

const StoreData::List<StoreTransferItem>& StoreData::GetTransferList(int32_t list) const {
    return ValidList(list) ? mTransferLists[list] : EmptyList<StoreTransferItem>();
}

const StoreData::List<StoreEquipmentItem>& StoreData::GetEquipmentList(int32_t list) const {
    return ValidList(list) ? mEquipmentLists[list] : EmptyList<StoreEquipmentItem>();
}

const StoreData::List<StoreTacticItem>& StoreData::GetTacticList(int32_t list) const {
    return ValidList(list) ? mTacticLists[list] : EmptyList<StoreTacticItem>();
}

void StoreData::AddCategory(std::unique_ptr<StoreCategory> category) {
    if (category) mCategories.push_back(std::move(category));
}

void StoreData::AddTransferItem(int32_t list, std::unique_ptr<StoreTransferItem> item) {
    if (item && ValidList(list)) mTransferLists[list].push_back(std::move(item));
}

void StoreData::AddMatchCredit(std::unique_ptr<StoreCatalogItem> item) {
    if (item) mMatchCredits.push_back(std::move(item));
}

void StoreData::AddRouletteTicket(std::unique_ptr<StoreCatalogItem> item) {
    if (item) mRouletteTickets.push_back(std::move(item));
}

void StoreData::AddEquipmentItem(int32_t list, std::unique_ptr<StoreEquipmentItem> item) {
    if (item && ValidList(list)) mEquipmentLists[list].push_back(std::move(item));
}

void StoreData::AddTacticItem(int32_t list, std::unique_ptr<StoreTacticItem> item) {
    if (item && ValidList(list)) mTacticLists[list].push_back(std::move(item));
}

void StoreData::AddPack(std::unique_ptr<StorePack> pack) {
    if (pack) mPacks.push_back(std::move(pack));
}

// The id text is read once, here, so it must be set before the promotion is added; a later change
// would not move the entry. Two ids with the same hash still get separate entries, since the text
// is the second half of the key.
void StoreData::AddPromo(std::unique_ptr<StorePromo> promo) {
    if (!promo) return;
    const std::string id = promo->GetIdText();
    mPromos[{QZ::NameHash(id), id}] = std::move(promo);
}

void StoreData::ClearTransferList(int32_t list) {
    if (!ValidList(list)) return;
    DropPending(mTransferLists[list], mpPendingTransfer);
    mTransferLists[list].clear();
}

void StoreData::ClearMatchCredits() {
    DropPending(mMatchCredits, mpPendingMatchCredit);
    mMatchCredits.clear();
}

void StoreData::ClearRouletteTickets() {
    DropPending(mRouletteTickets, mpPendingRouletteTicket);
    mRouletteTickets.clear();
}

void StoreData::ClearEquipmentList(int32_t list) {
    if (!ValidList(list)) return;
    DropPending(mEquipmentLists[list], mpPendingEquipment);
    // The page can mix items of both lists. Clearing list 0 empties it whole, list 1 entries
    // included, while clearing list 1 takes out its own entries alone.
    if (list == 0) {
        mEquipmentPage.clear();
    } else {
        DropFromEquipmentPage(mEquipmentLists[list]);
    }
    mEquipmentLists[list].clear();
}

void StoreData::ClearTacticList(int32_t list) {
    if (!ValidList(list)) return;
    DropPending(mTacticLists[list], mpPendingTactic);
    // FilterTactics fills the page from list 0 alone, so clearing list 1 cannot leave a dangling
    // entry in it. The page stays empty until the next FilterTactics call.
    if (list == 0) mTacticPage.clear();
    mTacticLists[list].clear();
}

StoreCategory* StoreData::FindCategory(int32_t id) const {
    return FindIn(mCategories, [&](const StoreCategory& c) { return c.mId == id; });
}

StoreTransferItem* StoreData::FindTransferItem(int32_t id) const {
    for (const auto& list : mTransferLists) {
        if (auto* item = FindIn(list, [&](const StoreTransferItem& t) { return t.GetId() == id; })) return item;
    }
    return nullptr;
}

StoreTransferItem* StoreData::FindTransferItemByLevelType(int32_t levelType) const {
    for (const auto& list : mTransferLists) {
        if (auto* item = FindIn(list, [&](const StoreTransferItem& t) { return t.mLevelType == levelType; }))
            return item;
    }
    return nullptr;
}

// Matches the catalogue id, not GetId(). An item whose catalogue id was never set holds -1 and
// would be found by a lookup of -1.
StoreCatalogItem* StoreData::FindMatchCredit(int32_t catalogueId) const {
    return FindIn(mMatchCredits, [&](const StoreCatalogItem& c) { return c.mCatalogueId == catalogueId; });
}

StoreCatalogItem* StoreData::FindRouletteTicket(int32_t catalogueId) const {
    return FindIn(mRouletteTickets, [&](const StoreCatalogItem& c) { return c.mCatalogueId == catalogueId; });
}

StoreEquipmentItem* StoreData::FindEquipmentItem(int16_t equipmentId) const {
    for (const auto& list : mEquipmentLists) {
        auto* item = FindIn(list, [&](const StoreEquipmentItem& e) {
            return e.GetEquipment() && e.GetEquipment()->mId == equipmentId;
        });
        if (item) return item;
    }
    return nullptr;
}

StoreTacticItem* StoreData::FindTacticItem(int32_t cardId) const {
    for (const auto& list : mTacticLists) {
        auto* item = FindIn(list, [&](const StoreTacticItem& t) { return t.GetTactic() && t.GetTactic()->mId == cardId; });
        if (item) return item;
    }
    return nullptr;
}

StoreTacticItem* StoreData::FindTacticItemByTextId(const char* textId) const {
    if (!textId) return nullptr;
    for (const auto& list : mTacticLists) {
        if (auto* item = FindIn(list, [&](const StoreTacticItem& t) { return HasCardText(t, textId); })) return item;
    }
    return nullptr;
}

StorePack* StoreData::FindPack(int32_t id) const {
    return FindIn(mPacks, [&](const StorePack& p) { return p.GetId() == id; });
}

// Has to build the same hash and text pair as AddPromo, or the entry is not found.
StorePromo* StoreData::FindPromo(const char* idText) const {
    if (!idText) return nullptr;
    const auto found = mPromos.find({QZ::NameHash(idText), idText});
    return found == mPromos.end() ? nullptr : found->second.get();
}

// Takes at most one item from each list, so a duplicate within the same list stays.
void StoreData::RemoveTacticItem(const char* textId) {
    if (!textId) return;
    for (auto& list : mTacticLists) {
        const auto found =
            std::find_if(list.begin(), list.end(), [&](const auto& item) { return HasCardText(*item, textId); });
        if (found == list.end()) continue;
        StoreTacticItem* item = found->get();
        std::erase(mTacticPage, item);
        // Moving the item out leaves an empty pointer for the erase below, so the pending purchase
        // survives and mpPendingTactic stays valid. An item that is not pending is destroyed by
        // that erase.
        if (mpPendingTactic == item) mpRemovedPendingTactic = std::move(*found);
        list.erase(found);
    }
}

// Frees the item set aside by RemoveTacticItem once another one, or null, becomes pending. Setting
// the same item again keeps it alive.
void StoreData::SetPendingTactic(StoreTacticItem* item) {
    mpPendingTactic = item;
    if (mpRemovedPendingTactic.get() != item) mpRemovedPendingTactic.reset();
}

bool StoreData::StartPurchase(int32_t kind, const char* id) {
    const int32_t number = GameText::ToInt32(id);
    // A failed lookup leaves the earlier pending item of that kind in place, and the pending items
    // of other kinds are not touched.
    auto remember = [](auto* item, auto*& pending) {
        if (item) pending = item;
        return item != nullptr;
    };
    switch (kind) {
        case kBuyEquipment: return remember(FindEquipmentItem(int16_t(number)), mpPendingEquipment);
        case kBuyMatchCredit: return remember(FindMatchCredit(number), mpPendingMatchCredit);
        case kBuyTactic: {
            StoreTacticItem* item = FindTacticItemByTextId(id);
            // Goes through the setter, unlike the other kinds, so that a tactic set aside earlier
            // is released.
            if (item) SetPendingTactic(item);
            return item != nullptr;
        }
        case kBuyTransfer: return remember(FindTransferItem(number), mpPendingTransfer);
        case kBuyPack: return FindPack(number) != nullptr;
        case kBuyRouletteTicket: return remember(FindRouletteTicket(number), mpPendingRouletteTicket);
        default: return false;
    }
}

// Rebuilds the page from scratch in list order. A mask of 5 has bits 0 and 2 set and so selects
// levels 1 and 3. An item without a card counts as level 0 and is left out.
void StoreData::FilterTactics(int32_t mask) {
    mTacticLevelMask = mask;
    mTacticPage.clear();
    for (const auto& item : mTacticLists[0]) {
        const TacticCard* card = item->GetTactic();
        const int32_t level = card ? card->mLevel : 0;
        // Level L is bit L - 1: a level of 0 or above 32 has no bit and is never selected.
        if (level >= 1 && level <= 32 && (uint32_t(mask) >> (level - 1)) & 1u) mTacticPage.push_back(item.get());
    }
}

StoreTacticItem* StoreData::PickTacticOfLevel(int32_t level) const {
    std::vector<StoreTacticItem*> candidates;
    for (const auto& item : mTacticLists[0]) {
        if (item->GetTactic() && item->GetTactic()->mLevel == level) candidates.push_back(item.get());
    }
    // The empty check also keeps the modulo from dividing by zero. With 3 candidates, a rand() of
    // 7 picks index 1.
    return candidates.empty() ? nullptr : candidates[size_t(rand()) % candidates.size()];
}

// A null screen gives null, since HasScreen refuses it. Candidates follow map order, which is by
// id hash and not by order of adding.
StorePromo* StoreData::PickPromo(const char* type, const char* screen) const {
    if (!type) return nullptr;
    std::vector<StorePromo*> candidates;
    for (const auto& [key, promo] : mPromos) {
        if (strcmp(promo->GetType(), type) == 0 && promo->HasScreen(screen)) candidates.push_back(promo.get());
    }
    return candidates.empty() ? nullptr : candidates[size_t(rand()) % candidates.size()];
}

void StoreData::StartRefreshTimer(int32_t seconds, int32_t nowMs) {
    mRefreshInterval = seconds;
    mRefreshElapsed = 0;
    mRefreshStart = nowMs;
}

// Without a session the start becomes 0, which UpdateRefresh takes as no countdown.
void StoreData::StartRefreshTimer(int32_t seconds) {
    const GameSession* session = GameSession::Peek();
    StartRefreshTimer(seconds, session ? session->mTotalElapsed : 0);
}

void StoreData::UpdateRefresh(int32_t nowMs) {
    // Subtracts in 64 bits so that distant readings cannot overflow. A start of 5000 and a reading
    // of 65500 give 60 whole seconds.
    mRefreshElapsed = int32_t((int64_t(nowMs) - mRefreshStart) / 1000);
    GameData* data = GameData::GetInstance();
    // The unsigned comparison turns an interval of -1 into 4294967295, so a negative interval does
    // not come due while the elapsed time is zero or more.
    if (mRefreshStart == 0 || uint32_t(mRefreshElapsed) < uint32_t(mRefreshInterval) || !data ||
        data->storeEquipmentRefreshing)
        return;
    // Raised before the request so that the following updates return early instead of asking again
    // each frame. StartRefreshTimer does not lower it.
    data->storeEquipmentRefreshing = true;
    if (strcmp(data->GetCurrentScreen(), kEquipmentStoreScreen) == 0) {
        GameUiCall("OnStoreEqUpdateRequired");
    } else {
        GameRequests::SendStoreCategory(kEquipmentCategory);
    }
}

// Uses the elapsed time stored by the last UpdateRefresh, not a fresh clock reading. 3725 seconds
// left give 1, 2 and 5; exactly 0 left gives three zeros, not -1.
void StoreData::GetRefreshTimeLeft(int32_t out[3]) const {
    const int64_t left = int64_t(mRefreshInterval) - mRefreshElapsed;
    if (left < 0) {
        out[0] = out[1] = out[2] = -1;
        return;
    }
    out[0] = int32_t(left / 3600);
    out[1] = int32_t(left % 3600 / 60);
    out[2] = int32_t(left % 60);
}

void StoreData::ExpirePromos() {
    const uint64_t now = GameClock::NowTicks();
    const size_t removed = std::erase_if(mPromos, [&](const auto& entry) { return entry.second->IsExpired(now); });
    // One request covers the whole batch, and none is sent when nothing expired.
    if (removed > 0) GameRequests::SendPromos(false);
}
