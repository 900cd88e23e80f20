#pragma once
// Everything the game's own store screens show: the categories, the items of each kind, the
// promotions, the purchase in progress, the filtered pages, and the countdown after which the
// equipment offer is refreshed. Owned by the game data; the store answers clear and refill the
// lists, the per-frame update drives the refresh countdown and the expiry of promotions.
//
// No reference outlives its item: clearing a list or removing an item also drops the pending
// purchase and the page entries that pointed at it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/StoreItem.h"
#include "game/TacticCard.h"

class StoreData {
public:
    // The purchase kinds of "OnStartBuy".
    enum PurchaseKind : int32_t {
        kBuyEquipment = 3,
        kBuyMatchCredit = 4,
        kBuyTactic = 8,
        kBuyTransfer = 9,
        kBuyPack = 12,
        kBuyRouletteTicket = 13,
    };
    static constexpr const char* kEquipmentStoreScreen = "EquipmentStore";
    static constexpr int32_t kEquipmentCategory = 3;

    template <typename T>
    using List = std::vector<std::unique_ptr<T>>;
    // Promotions keyed by the FNV-1 hash of their id text, the text compared after a hash hit.
    using PromoMap = std::map<std::pair<uint32_t, std::string>, std::unique_ptr<StorePromo>>;

    StoreData() = default;
    StoreData(const StoreData&) = delete;
    StoreData& operator=(const StoreData&) = delete;

    // Lists; a list number other than 0 or 1 reads as an empty list.
    const List<StoreCategory>& GetCategories() const { return mCategories; }
    const List<StoreTransferItem>& GetTransferList(int32_t list) const;
    const List<StoreCatalogItem>& GetMatchCreditList() const { return mMatchCredits; }
    const List<StoreCatalogItem>& GetRouletteTicketList() const { return mRouletteTickets; }
    const List<StoreEquipmentItem>& GetEquipmentList(int32_t list) const;
    const List<StoreTacticItem>& GetTacticList(int32_t list) const;
    const List<StorePack>& GetPackList() const { return mPacks; }
    const PromoMap& GetPromos() const { return mPromos; }
    const std::vector<StoreTacticItem*>& GetTacticPage() const { return mTacticPage; }
    // Filled by the screens with items of the equipment lists.
    std::vector<StoreEquipmentItem*>& GetEquipmentPage() { return mEquipmentPage; }

    // Adding; null is ignored, and so is a list number other than 0 or 1.
    void AddCategory(std::unique_ptr<StoreCategory> category);
    void AddTransferItem(int32_t list, std::unique_ptr<StoreTransferItem> item);
    void AddMatchCredit(std::unique_ptr<StoreCatalogItem> item);
    void AddRouletteTicket(std::unique_ptr<StoreCatalogItem> item);
    void AddEquipmentItem(int32_t list, std::unique_ptr<StoreEquipmentItem> item);
    void AddTacticItem(int32_t list, std::unique_ptr<StoreTacticItem> item);
    void AddPack(std::unique_ptr<StorePack> pack);
    // A promotion with the same id replaces (and destroys) the one held before.
    void AddPromo(std::unique_ptr<StorePromo> promo);

    // Clearing destroys the items and empties the list.
    void ClearCategories() { mCategories.clear(); }
    void ClearTransferList(int32_t list);
    void ClearMatchCredits();
    void ClearRouletteTickets();
    // List 0 also empties the equipment page.
    void ClearEquipmentList(int32_t list);
    // List 0 also empties the tactic page.
    void ClearTacticList(int32_t list);
    void ClearPacks() { mPacks.clear(); }
    void ClearPromos() { mPromos.clear(); }

    // Lookups; null when absent. Two-list lookups search list 0, then list 1.
    StoreCategory* FindCategory(int32_t id) const;
    StoreTransferItem* FindTransferItem(int32_t id) const;
    StoreTransferItem* FindTransferItemByLevelType(int32_t levelType) const;
    StoreCatalogItem* FindMatchCredit(int32_t catalogueId) const;
    StoreCatalogItem* FindRouletteTicket(int32_t catalogueId) const;
    StoreEquipmentItem* FindEquipmentItem(int16_t equipmentId) const;
    StoreTacticItem* FindTacticItem(int32_t cardId) const;
    StoreTacticItem* FindTacticItemByTextId(const char* textId) const;
    StorePack* FindPack(int32_t id) const;
    StorePromo* FindPromo(const char* idText) const;
    // The first item of each tactic list whose card has the "tcid" text is removed and destroyed,
    // except the pending purchase, which stays alive (out of the lists) while it is pending.
    void RemoveTacticItem(const char* textId);

    // The category the screens show.
    int32_t GetCurrentCategory() const { return mCurrentCategory; }
    void SetCurrentCategory(int32_t id) { mCurrentCategory = id; }
    // The purchase in progress, by kind.
    StoreTransferItem* GetPendingTransfer() const { return mpPendingTransfer; }
    StoreCatalogItem* GetPendingMatchCredit() const { return mpPendingMatchCredit; }
    StoreCatalogItem* GetPendingRouletteTicket() const { return mpPendingRouletteTicket; }
    StoreEquipmentItem* GetPendingEquipment() const { return mpPendingEquipment; }
    StoreTacticItem* GetPendingTactic() const { return mpPendingTactic; }
    void SetPendingTransfer(StoreTransferItem* item) { mpPendingTransfer = item; }
    void SetPendingMatchCredit(StoreCatalogItem* item) { mpPendingMatchCredit = item; }
    void SetPendingRouletteTicket(StoreCatalogItem* item) { mpPendingRouletteTicket = item; }
    void SetPendingEquipment(StoreEquipmentItem* item) { mpPendingEquipment = item; }
    void SetPendingTactic(StoreTacticItem* item);
    // Starting a purchase: the item of the kind named by `id` (equipment id, catalogue id, "tcid"
    // text, transfer or pack id) is remembered as the pending one of its kind; a pack is only
    // looked up. False when no item has that id.
    bool StartPurchase(int32_t kind, const char* id);

    // The tactic page: the items of tactic list 0 whose card level L has bit L - 1 in the mask.
    void FilterTactics(int32_t mask);
    int32_t GetTacticLevelMask() const { return mTacticLevelMask; }
    // rand() % count over the candidates in list (or map) order; null when there are none.
    StoreTacticItem* PickTacticOfLevel(int32_t level) const;
    StorePromo* PickPromo(const char* type, const char* screen) const;

    // The equipment refresh countdown on the session clock (milliseconds); a start of 0 is none.
    void StartRefreshTimer(int32_t seconds, int32_t nowMs);
    // The session clock's reading for the answers that start the countdown.
    void StartRefreshTimer(int32_t seconds);
    void UpdateRefresh(int32_t nowMs);
    // Hours, minutes and seconds left; -1 each once overdue.
    void GetRefreshTimeLeft(int32_t out[3]) const;
    int32_t GetRefreshInterval() const { return mRefreshInterval; }
    int32_t GetRefreshElapsed() const { return mRefreshElapsed; }
    int32_t GetRefreshStart() const { return mRefreshStart; }
    // Destroys the promotions whose end has passed on the game clock; one request for the new ones.
    void ExpirePromos();

private:
    template <typename T>
    void DropPending(const List<T>& list, T*& pending);
    void DropFromEquipmentPage(const List<StoreEquipmentItem>& list);

    int32_t mCurrentCategory = 0;
    StoreTransferItem* mpPendingTransfer = nullptr;
    StoreCatalogItem* mpPendingMatchCredit = nullptr;
    StoreCatalogItem* mpPendingRouletteTicket = nullptr;
    StoreEquipmentItem* mpPendingEquipment = nullptr;
    StoreTacticItem* mpPendingTactic = nullptr;
    std::unique_ptr<StoreTacticItem> mpRemovedPendingTactic;  // the pending tactic taken off the lists
    List<StoreCategory> mCategories;
    List<StoreTransferItem> mTransferLists[2];
    List<StoreCatalogItem> mMatchCredits;
    List<StoreCatalogItem> mRouletteTickets;
    List<StoreEquipmentItem> mEquipmentLists[2];
    List<StoreTacticItem> mTacticLists[2];
    PromoMap mPromos;
    std::vector<StoreEquipmentItem*> mEquipmentPage;
    List<StorePack> mPacks;
    std::vector<StoreTacticItem*> mTacticPage;
    int32_t mTacticLevelMask = 0;
    int32_t mRefreshInterval = 0;  // seconds, "refresh"
    int32_t mRefreshElapsed = 0;   // seconds
    int32_t mRefreshStart = 0;     // session clock milliseconds; 0: no countdown
};
