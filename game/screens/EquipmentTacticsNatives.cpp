/*
 * Answers the script's calls for dressing the pitch players and choosing the team's tactic.
 * Equipment is edited in steps that share the game data's editor: opening the screen takes a
 * snapshot, picking a place selects its player and builds the item page, a change acts on that
 * selected player, and the edit ends in a cancel or a commit. Tactics are listed from the owned
 * cards and the store, and a choice goes straight out as a request. Store pages run through
 * MakePage, which clamps the page number. Where the game data, team or store is missing, the
 * natives answer undefined.
 */
#include "game/screens/EquipmentTacticsNatives.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "game/EquipmentEditor.h"
#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/IGameUi.h"
#include "game/LoadedRequestRegistry.h"
#include "game/MyTeamRecord.h"
#include "game/StoreData.h"
#include "game/TacticCard.h"
#include "game/screens/NativeCall.h"
#include "game/screens/ScriptShapes.h"
#include "game/screens/StoreNatives.h"

namespace ScreenNatives {
namespace {

// Works out the player's position rating again from the formation's line counts. Without a team or
// a formation his old rating stays as it is.
void ReRate(PlayerRecord& player) {
    const MyTeamRecord* team = MyTeam();
    if (team && team->GetFormation()) player.ApplyPositionRating(team->GetFormation()->GetLineCounts());
}

// The page the arguments (page, page size) ask of the items: page, page count, then each item
// `shape` converts; undefined without both arguments or for a size below 1.
template <typename Item, typename Shape>
ZinValue* PageAnswer(int32_t argumentCount, const std::vector<Item*>& items, Shape shape) {
    const NativeArgs args(argumentCount);
    int32_t number = 0, size = 0;
    Page page;
    // The arguments are tested before MakePage runs, and nothing is put in the array until all the
    // checks pass, so a bad call gives undefined and not an empty page.
    if (!args.Int(0, &number) || !args.Int(1, &size) || !MakePage(number, size, items.size(), &page)) return Undefined();
    ScriptArray array;
    array.Int(page.mPage).Int(page.mPageCount);
    for (size_t i = page.mFirst; i < page.mEnd; ++i) {
        // An item whose shape is null is left out but still counted by MakePage, so a page can
        // hold fewer items than its size.
        if (ZinValue* value = shape(*items[i])) array.Add(value);
    }
    return array.Make();
}

}  // namespace

// Clamps the page into the range that exists. With 23 items of size 10, page 7 becomes page 2 of 3
// with the range [20, 23). No items give page 0 of 1 with an empty range. The products are 64-bit,
// so a large size cannot overflow them. A size below 1 leaves `out` untouched.
bool MakePage(int32_t page, int32_t size, size_t count, Page* out) {
    if (size < 1) return false;
    const int64_t items = int64_t(count);
    const int64_t last = items == 0 ? 0 : (items - 1) / size;
    const int64_t shown = std::clamp<int64_t>(page, 0, last);
    out->mPage = int32_t(shown);
    out->mPageCount = int32_t(last + 1);
    out->mFirst = size_t(std::min(items, shown * size));
    out->mEnd = size_t(std::min(items, (shown + 1) * size));
    return true;
}

ZinValue* OnStartEquipmentScreen(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    if (!data) return Undefined();
    const char* screen = data->GetCurrentScreen();
    // On these two screens the ready call is not made; the waiting flag is lowered instead.
    if (strcmp(screen, "ChooseManage") != 0 && strcmp(screen, "PrePlay") != 0) {
        GameUiCall("OnEquipmentReady");
    } else {
        data->waitingForScreen = false;
    }
    return Undefined();
}

ZinValue* OnEnterEquipmentScreen(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    if (!data) return Undefined();
    EnterDataScreen(*data, "OnEquipmentReady");
    // Puts level, type and attribute back to -1, so a filter chosen through SetEquipmentFilter on
    // an earlier visit does not carry over.
    data->GetEquipmentEditor()->SetFilter(-1, -1, -1);
    return Undefined();
}

ZinValue* OnGetEquipmentScreen(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    MyTeamRecord* team = data ? data->GetMyTeam() : nullptr;
    if (!team) return Undefined();
    // OnLeaveEqScreenWithBuy raises this flag. While it is up, reading the screen again keeps the
    // earlier snapshot and does not replace it with the half-edited state.
    if (!data->keepEquipmentEdit) data->GetEquipmentEditor()->TakeSnapshot();
    LineCounts lines{};
    team->GetFormationLines(&lines);
    ScriptArray array;
    array.Add(ArrayOf({Integer(lines.mDefenders), Integer(lines.mMidfielders), Integer(lines.mForwards)}));
    for (const PlayerRecord* player : team->GetPlayers()) array.Add(ScriptShapes::Player(*player, true, false));
    return array.Make();
}

ZinValue* OnGetInventoryEquipment(ZinValue*, int32_t count) {
    int32_t index = 0;
    // The result is not tested: index keeps its starting 0 unless the call stores another value,
    // and the range check below judges whatever it holds.
    NativeArgs(count).AtoiText(0, &index);
    GameData* data = GameData::GetInstance();
    MyTeamRecord* team = data ? data->GetMyTeam() : nullptr;
    // Only a place on the pitch can be edited.
    if (!team || index < 0 || size_t(index) >= std::min(team->GetPlayers().size(), kPitchPlayers)) return Undefined();
    EquipmentEditor& editor = *data->GetEquipmentEditor();
    // The selection has to come before the page is rebuilt and before GetPlayer is read. It also
    // stays behind as the player that OnChangeEquipmentOnPlayer works on.
    editor.SelectPlayer(team->GetPlayers()[size_t(index)]->GetNumericId());
    editor.RebuildPage();
    ScriptArray array;
    StoreData& store = *data->GetStore();
    // The pack count leads, so the script can tell where the packs stop and the equipment starts.
    array.Int(int32_t(store.GetPackList().size()));
    AddPacks(array, store);
    if (const PlayerRecord* player = editor.GetPlayer()) {
        // The worn item comes before the page and nothing stands in for it when he wears none. The
        // prices are -1 because these items are not shown for sale.
        if (const EquipmentRecord* worn = player->GetEquipment()) array.Add(ScriptShapes::Equipment(*worn, -1, -1));
    }
    for (const EquipmentPtr& item : editor.GetPage()) array.Add(ScriptShapes::Equipment(*item, -1, -1));
    return array.Make();
}

ZinValue* OnChangeEquipmentOnPlayer(ZinValue*, int32_t count) {
    std::string inventoryId;
    GameData* data = GameData::GetInstance();
    if (!data || !NativeArgs(count).Text(0, &inventoryId)) return Undefined();
    EquipmentEditor& editor = *data->GetEquipmentEditor();
    // Relies on an earlier OnGetInventoryEquipment having selected a player; without a selection
    // nothing changes.
    PlayerRecord* player = editor.GetPlayer();
    if (!player) return Undefined();
    // The item he wears comes off; any other goes on.
    editor.AssignToPlayer(inventoryId.c_str());
    // The rating is worked out after the item has changed and before the player is converted, so
    // the script gets the new values.
    ReRate(*player);
    return ArrayOf({ScriptShapes::Player(*player, true, false)});
}

ZinValue* OnCancelEquipmentChanges(ZinValue*, int32_t) {
    if (GameData* data = GameData::GetInstance()) data->GetEquipmentEditor()->CancelChanges();
    return Undefined();
}

ZinValue* OnConfirmEquipmentChanges(ZinValue*, int32_t) {
    if (GameData* data = GameData::GetInstance()) data->GetEquipmentEditor()->CommitChanges();
    return Undefined();
}

ZinValue* SetEquipmentFilter(ZinValue*, int32_t count) {
    const NativeArgs args(count);
    int32_t level = 0, type = 0, attribute = 0;
    GameData* data = GameData::GetInstance();
    // All three numbers are needed; a call that lacks one leaves the present filter alone.
    if (!data || !args.Int(0, &level) || !args.Int(1, &type) || !args.Int(2, &attribute)) return Undefined();
    data->GetEquipmentEditor()->SetFilter(level, type, attribute);
    return Undefined();
}

ZinValue* GetEquipmentsPage(ZinValue*, int32_t count) {
    StoreData* store = Store();
    if (!store) return Undefined();
    return PageAnswer(count, store->GetEquipmentPage(), [](const StoreEquipmentItem& item) -> ZinValue* {
        // A store entry without equipment gives null, which PageAnswer skips. The prices come from
        // the store entry, not from the equipment.
        return item.GetEquipment() ? ScriptShapes::Equipment(*item.GetEquipment(), item.mCoins, item.mPremium) : nullptr;
    });
}

ZinValue* OnLeaveEqScreenWithBuy(ZinValue*, int32_t) {
    if (GameData* data = GameData::GetInstance()) data->keepEquipmentEdit = true;
    return Undefined();
}

ZinValue* OnStartTacticsScreen(ZinValue*, int32_t) {
    const MyTeamRecord* team = MyTeam();
    if (!team) return Undefined();
    // The path of request 54 for this team is the key in the registry of loaded requests. If it is
    // there, the list is announced at once and no request is sent.
    const std::string path = GameRequests::PathOf(54, {team->GetTeamId()});
    if (LoadedRequestRegistry::GetInstance()->Contains(path.c_str())) {
        GameUiCall("TacticsListReady");
    } else {
        GameRequests::SendMyTactics(team->GetTeamId(), false);
    }
    return Undefined();
}

ZinValue* GetTacticsList(ZinValue*, int32_t) {
    const GameData* data = GameData::GetInstance();
    const MyTeamRecord* team = data ? data->GetMyTeam() : nullptr;
    if (!team) return Undefined();
    const TacticCard* current = team->GetTactic();
    ScriptArray array;
    // Counts the owned cards besides the assigned one. With 5 cards, one of them assigned, the
    // answer is 4, the four others, the assigned card, then the store's tactics. Owned cards carry
    // the prices 0 and 0.
    array.Int(int32_t(data->GetTacticCards().size()) - 1);
    for (const auto& card : data->GetTacticCards()) {
        if (card.get() != current) array.Add(ScriptShapes::Tactic(*card, 0, 0));
    }
    if (current) array.Add(ScriptShapes::Tactic(*current, 0, 0));
    for (const auto& item : data->GetStore()->GetTacticList(1)) {
        if (item->GetTactic()) array.Add(ScriptShapes::Tactic(*item->GetTactic(), item->mCoinPrice, item->mPremiumPrice));
    }
    return array.Make();
}

ZinValue* GetCurrentTacticID(ZinValue*, int32_t) {
    const MyTeamRecord* team = MyTeam();
    const TacticCard* current = team ? team->GetTactic() : nullptr;
    return current ? Text(current->GetInventoryId()) : Undefined();
}

ZinValue* GetCurrentTacticPicture(ZinValue*, int32_t) {
    const MyTeamRecord* team = MyTeam();
    if (!team) return Undefined();
    const TacticCard* current = team->GetTactic();
    // A team without a tactic still gets a two-element answer, so the script can read both places;
    // undefined is left for a missing team.
    return current ? ArrayOf({Text(current->GetPicture()), Integer(current->mPictureVersion)})
                   : ArrayOf({Undefined(), Integer(0)});
}

ZinValue* AssignTactic(ZinValue*, int32_t count) {
    const NativeArgs args(count);
    std::string teamId, inventoryId;
    GameData* data = GameData::GetInstance();
    const MyTeamRecord* team = data ? data->GetMyTeam() : nullptr;
    // The script's team id is read but the user's own team is the one sent.
    if (!team || !args.Text(0, &teamId) || !args.Text(1, &inventoryId)) return Undefined();
    // A card other than the assigned one is assigned (55); the assigned one is taken off (56).
    if (data->SetPendingTacticId(inventoryId.c_str())) {
        GameRequests::SendAssignTactic(team->GetTeamId(), inventoryId.c_str());
    } else {
        GameRequests::SendClearTactic(team->GetTeamId());
    }
    return Undefined();
}

ZinValue* ClearTactic(ZinValue*, int32_t) {
    if (const MyTeamRecord* team = MyTeam()) GameRequests::SendClearTactic(team->GetTeamId());
    return Undefined();
}

ZinValue* SetTacticFilter(ZinValue*, int32_t count) {
    int32_t mask = 0;
    StoreData* store = Store();
    // The mask goes to the store, whose tactic page GetTacticsPage then cuts into pages.
    if (!store || !NativeArgs(count).Int(0, &mask)) return Undefined();
    store->FilterTactics(mask);
    return Undefined();
}

ZinValue* GetTacticsPage(ZinValue*, int32_t count) {
    StoreData* store = Store();
    if (!store) return Undefined();
    return PageAnswer(count, store->GetTacticPage(), [](const StoreTacticItem& item) -> ZinValue* {
        return item.GetTactic() ? ScriptShapes::Tactic(*item.GetTactic(), item.mCoinPrice, item.mPremiumPrice) : nullptr;
    });
}

}  // namespace ScreenNatives
