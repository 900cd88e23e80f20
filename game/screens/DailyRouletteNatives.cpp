/*
 * Serves the script side of the daily bonus and the roulette wheel from the shared GameData. For
 * the bonus, a claim is sent, and GetDailyBonus later describes the reward and applies it. For the
 * wheel, OnEnterRouletteScreen makes sure of fresh data, OnGetRouletteScreen works out the paid
 * spin count, and OnSpinRoulette relies on that count to allow a spin. Both paths share
 * waitingForScreen, which marks a request whose answer is still to bring up the screen. When the
 * state is missing, the functions return undefined, or -1 from the two that give a slot.
 */
#include "game/screens/DailyRouletteNatives.h"

#include <string>

#include "game/FriendsLeague.h"
#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/GameText.h"
#include "game/IGameUi.h"
#include "game/MyTeamRecord.h"
#include "game/RequestBody.h"
#include "game/RewardBundle.h"
#include "game/RouletteData.h"
#include "game/screens/NativeCall.h"
#include "game/screens/ScreensContext.h"
#include "game/screens/ScriptShapes.h"

namespace ScreenNatives {
namespace {

constexpr int kEventWheel = 1711;
constexpr int kEventSpinKind = 1713;
constexpr int kKeyLabel = 15;
constexpr int32_t kSpinMinimumLevel = 3;

DailyRewardData* Daily() {
    const GameData* data = GameData::GetInstance();
    return data ? data->GetDailyReward() : nullptr;
}

RouletteData* Roulette() {
    const GameData* data = GameData::GetInstance();
    return data ? data->GetRoulette() : nullptr;
}

// Only items make a pack; coins, premium coins and match credits do not count.
bool HoldsItems(const DailyRewardData& reward) {
    return !reward.GetRewardPlayers().empty() || !reward.GetRewardEquipment().empty() ||
           !reward.GetRewardTactics().empty() || !reward.GetRewardTickets().empty();
}

void TrackWheel(const char* what, const char* source) {
    ScreensContext::Current().Glue().AppTrackEvent(kEventWheel, kKeyLabel, what, kKeyLabel, source);
}

// Why no spin can start: -1 no spin, -2 the team is full, -3 the equipment is, -4 the tactics
// are; 0 when one can.
int32_t SpinRefusal(const GameData& data, const RouletteData& roulette) {
    // The checks run in a fixed order and the first that fails decides, so a full team with full
    // equipment gives -2. Missing constants or a missing team also count as -1.
    if (roulette.GetTickets().empty() || (roulette.GetFreeSpinCount() < 1 && roulette.GetPaidSpinCount() < 1)) return -1;
    const GameConstants* constants = GameConstants::GetInstance();
    const MyTeamRecord* team = data.GetMyTeam();
    if (!constants || !team) return -1;
    // Reaching the limit already refuses: with a limit of 40, 39 players pass and 40 do not. The
    // cast keeps the comparison signed.
    if (int64_t(team->GetPlayerMap().size()) >= constants->GetMaxPlayers()) return -2;
    if (data.CountEquipment() >= constants->GetMaxEquipment()) return -3;
    if (int64_t(data.GetTacticCards().size()) >= constants->GetMaxTactics()) return -4;
    return 0;
}

// A claim of the day's reward (29 plain, 30 doubled); its answer raises the collect screen.
ZinValue* Claim(HttpRequest* (*send)()) {
    GameData* data = GameData::GetInstance();
    if (!data) return Undefined();
    // Set before sending, so that OnStartDailyBonus does not announce the bonus while the claim is
    // under way.
    data->waitingForScreen = true;
    send();
    return Undefined();
}

}  // namespace

ZinValue* UseDailyBonus(ZinValue*, int32_t) { return Claim(&GameRequests::SendUseDailyBonus); }

ZinValue* UseDailyBonusDouble(ZinValue*, int32_t) { return Claim(&GameRequests::SendUseDailyBonusDouble); }

ZinValue* OnStartDailyBonus(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    if (!data) return Undefined();
    // A pending claim suppresses the announcement for this one call, since the flag is cleared
    // right after. A negative eligibleDay is reported as "false".
    if (!data->waitingForScreen) GameUiCall("OnDailyBonusReady", data->GetDailyReward()->eligibleDay < 0 ? "false" : "true");
    data->waitingForScreen = false;
    return Undefined();
}

ZinValue* OnEnterCollectDailyBonus(ZinValue*, int32_t) {
    if (GameData* data = GameData::GetInstance()) EnterDataScreen(*data, "DailyBonusReady");
    return Undefined();
}

ZinValue* GetDailyBonusList(ZinValue*, int32_t) {
    const DailyRewardData* reward = Daily();
    if (!reward) return Undefined();
    ScriptArray array;
    // The eligible day comes first, followed by one row per entry: id, day, catalog id, amount,
    // text and the doubled flag.
    array.Int(reward->eligibleDay);
    for (const auto& entry : reward->GetEntries()) {
        const bool doubled = entry->mbRewardDouble;
        ScriptArray row;
        row.Int(entry->mId).Int(entry->mDay).Int(entry->mCatalogId);
        // A doubled amount is added to itself with saturation: 50 becomes 100, while 2000000000
        // stops at 2147483647 and does not overflow.
        row.Int(doubled ? GameText::AddSaturated(entry->mAmount, entry->mAmount) : entry->mAmount);
        row.Str(doubled ? entry->mDoubleText : entry->mText).Bool(doubled);
        array.Add(row.Make());
    }
    return array.Make();
}

ZinValue* OnIsDailyBonusPack(ZinValue*, int32_t) {
    const DailyRewardData* reward = Daily();
    return reward ? Boolean(HoldsItems(*reward)) : Undefined();
}

ZinValue* GetDailyBonus(ZinValue*, int32_t) {
    DailyRewardData* reward = Daily();
    if (!reward) return Undefined();
    ScriptArray array;
    // Three fixed places come first, then pairs of kind and value. Empty kinds are left out, so
    // the script has to go by the kind and not by position: 100 coins and 2 tickets give
    // kGoldCoins, 100, kTickets, 2 after the fixed part.
    array.Int(reward->claimStatus).Bool(HoldsItems(*reward)).Undef();
    if (reward->GetCoins() != 0) array.Int(RewardBundle::kGoldCoins).Int(reward->GetCoins());
    if (reward->GetPremiumCoins() != 0) array.Int(RewardBundle::kPremiumCoins).Int(reward->GetPremiumCoins());
    if (reward->GetMatchCredits() != 0) array.Int(RewardBundle::kMatchCredits).Int(reward->GetMatchCredits());
    if (!reward->GetRewardPlayers().empty()) {
        ScriptArray players;
        for (const auto& player : reward->GetRewardPlayers()) players.Add(ScriptShapes::Player(*player, true, false));
        array.Int(RewardBundle::kPlayer).Add(players.Make());
    }
    if (!reward->GetRewardEquipment().empty()) {
        ScriptArray items;
        for (const auto& item : reward->GetRewardEquipment()) items.Add(ScriptShapes::Equipment(*item, -1, -1));
        array.Int(RewardBundle::kEquipment).Add(items.Make());
    }
    if (!reward->GetRewardTactics().empty()) {
        ScriptArray cards;
        for (const auto& card : reward->GetRewardTactics()) cards.Add(ScriptShapes::Tactic(*card, 0, 0));
        array.Int(RewardBundle::kTactic).Add(cards.Make());
    }
    if (!reward->GetRewardTickets().empty())
        array.Int(RewardBundle::kTickets).Int(int32_t(reward->GetRewardTickets().size()));
    // The array is finished while the reward still holds its items, before ApplyReward runs.
    ZinValue* result = array.Make();
    // Shown once: the reward now belongs to the game state.
    reward->ApplyReward();
    return result;
}

ZinValue* LogEnterRoulette(ZinValue*, int32_t count) {
    std::string source;
    GameData* data = GameData::GetInstance();
    if (!data || !NativeArgs(count).Text(0, &source)) return Undefined();
    if (source == "Exit") {
        // On exit the source is tracked before it is cleared; on entry it is stored first. Either
        // way the event carries the source of this visit, which the spin event also reads in
        // between.
        TrackWheel("exit wheel", data->GetRouletteSource());
        data->SetRouletteSource("");
    } else {
        data->SetRouletteSource(source.c_str());
        TrackWheel("enter wheel", data->GetRouletteSource());
    }
    return Undefined();
}

ZinValue* OnEnterRouletteScreen(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    if (!data) return Undefined();
    FriendsLeague* friends = data->GetFriendsLeague();
    if (friends) friends->SetLeague(data->GetSelectedLeague());
    const RouletteData* roulette = data->GetRoulette();
    // The branches run from waiting to ready. When friends are stale or the reset time has run
    // out, the friends request is sent and the flag set; the next entry then only clears the flag,
    // so the request is not repeated. Without roulette data, the roulette itself is requested.
    if (data->waitingForScreen) {
        data->waitingForScreen = false;
    } else if ((friends && friends->NeedsRefresh()) || (roulette && roulette->GetSecondsToReset() <= 0)) {
        GameRequests::SendFriends(RequestBody::WriteLatticeIds());
        data->waitingForScreen = true;
    } else if (roulette) {
        GameUiCall("RouletteReady");
    } else {
        GameRequests::SendRoulette();
    }
    return Undefined();
}

ZinValue* OnGetRouletteScreen(ZinValue*, int32_t) {
    RouletteData* roulette = Roulette();
    if (!roulette) return Undefined();
    roulette->UpdateFriendThresholdProgress();
    // Tickets that are not free are paid ones: 5 tickets with 2 free spins leave 3. SpinRefusal
    // and OnGetSpinResult read this count, so it has to be refreshed before a spin.
    roulette->SetPaidSpinCount(int32_t(roulette->GetTickets().size()) - roulette->GetFreeSpinCount());
    const FriendSpinThreshold* next = roulette->GetNextThreshold();
    ScriptArray array;
    array.Int(roulette->GetPaidSpinCount()).Int(roulette->GetFreeSpinCount()).Int(roulette->GetSecondsToReset());
    array.Int(roulette->GetFriendsNeeded()).Int(roulette->GetReserved());
    // With no further threshold both values are 0, so the array keeps its length and the slot
    // flags still start at index 7.
    array.Int(next ? next->GetFriendLevel() : 0).Int(next ? next->GetFriendCount() : 0);
    for (int32_t slot = 0; slot < RouletteData::kSlotCount; ++slot) array.Bool(roulette->GetSlotFlag(slot));
    return array.Make();
}

ZinValue* OnSpinRoulette(ZinValue*, int32_t) {
    GameData* data = GameData::GetInstance();
    RouletteData* roulette = data ? data->GetRoulette() : nullptr;
    if (!roulette) return ArrayOf({Integer(-1)});
    if (const int32_t refusal = SpinRefusal(*data, *roulette)) return ArrayOf({Integer(refusal)});
    // SpinRefusal has ruled out an empty list, so front() exists. The first free ticket takes
    // precedence over it: from paid, paid, free the third is used.
    RouletteTicket* ticket = roulette->GetTickets().front().get();
    for (const auto& candidate : roulette->GetTickets()) {
        if (candidate->IsFree()) {
            ticket = candidate.get();
            break;
        }
    }
    roulette->SetSelectedTicket(ticket);
    TrackWheel("spin wheel", data->GetRouletteSource());
    ScreensContext::Current().Glue().AppTrackEvent(kEventSpinKind, kKeyLabel, ticket->IsFree() ? "Free" : "Paid", 0, nullptr);
    // The flags are raised before the request goes out; OnSpinRouletteEnded lowers spinInProgress
    // again. The team is known to exist here because SpinRefusal returned 0.
    data->spinInProgress = true;
    data->rewardTitleOverride = true;
    data->freeItemsPending = true;
    const int32_t slot = roulette->PickSpinSlot();
    GameRequests::SendSpinRoulette(data->GetMyTeam()->GetTeamId(), ticket->GetId());
    return ArrayOf({Integer(slot)});
}

ZinValue* OnSpinRouletteEnded(ZinValue*, int32_t) {
    if (GameData* data = GameData::GetInstance()) data->spinInProgress = false;
    return Undefined();
}

ZinValue* OnGetSpinResult(ZinValue*, int32_t) {
    const RouletteData* roulette = Roulette();
    const bool spins = roulette && roulette->GetFreeSpinCount() >= 1 && roulette->GetPaidSpinCount() >= 1 &&
                       GameData::GetUserLevel() >= kSpinMinimumLevel;
    // Picks a slot without selecting a ticket or sending a request. Users below level 3 get -1,
    // and the roulette is dereferenced only when spins has shown it is not null.
    return ArrayOf({Integer(spins ? roulette->PickSpinSlot() : -1)});
}

ZinValue* OnRefreshRoulette(ZinValue*, int32_t) {
    const RouletteData* roulette = Roulette();
    return roulette ? Integer(roulette->GetSecondsToReset()) : Undefined();
}

}  // namespace ScreenNatives
