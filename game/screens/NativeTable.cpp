/*
 * Binds the names that scripts use to the C++ functions behind them, in one constant table. The
 * table can be taken whole, as a view for walking the rows, or searched for a single name; both
 * ways read the same rows, so they cannot disagree. It holds only string literals and function
 * addresses, so it needs no setup call and no cleanup, and nothing changes it while the game runs.
 * The compiler checks that each function fits the callback type, but not that the text beside it
 * is the name a script asks for.
 */
#include "game/screens/NativeTable.h"

#include <cstring>

#include "game/screens/DailyRouletteNatives.h"
#include "game/screens/EquipmentTacticsNatives.h"
#include "game/screens/LeagueMatchNatives.h"
#include "game/screens/MarqueeFriendsNatives.h"
#include "game/screens/ObjectiveNatives.h"
#include "game/screens/SellPremiumNatives.h"
#include "game/screens/SocialLoginNatives.h"
#include "game/screens/StoreNatives.h"
#include "game/screens/TeamNatives.h"
#include "game/screens/TrainingStaffNatives.h"

namespace ScreenNatives {
namespace {

// Grouped by screen in the order the movies were written against; a script finds a native by name.
constexpr NativeRow kNatives[] = {
    // Team management.
    {"OnBestTeamFormation", &OnBestTeamFormation},
    {"OnMyTeam", &OnMyTeam},
    {"OnGetMentality", &OnGetMentality},
    {"OnGetFirst11RateMean", &OnGetFirst11RateMean},
    {"OnStartManageTeam", &OnStartManageTeam},
    {"OnManageTeam", &OnManageTeam},
    {"OnLeaveManageTeam", &OnLeaveManageTeam},
    {"OnChangeTeamMentality", &OnChangeTeamMentality},
    {"OnChangeTeamFormation", &OnChangeTeamFormation},
    {"IsOtherPlayerBetter", &IsOtherPlayerBetter},
    {"GetPlayerLine", &GetPlayerLine},
    {"OnSetSubsPlayerFilter", &OnSetSubsPlayerFilter},
    {"OnGetSubstitutionListByFilter", &OnGetSubstitutionListByFilter},
    {"OnGetSubstitutionList", &OnGetSubstitutionList},
    {"OnMakeSubstitution", &OnMakeSubstitution},
    {"OnSubstitutionBench", &OnSubstitutionBench},
    {"OnGetNotReservesList", &OnGetNotReservesList},
    {"OnChangeReserves", &OnChangeReserves},
    {"OnGetBestTeamFilters", &OnGetBestTeamFilters},
    {"OnGenerateBestTeam", &OnGenerateBestTeam},
    {"OnGetBestTeam", &OnGetBestTeam},
    // League selection, pro league and matches.
    {"OnStartSelectLeague", &OnStartSelectLeague},
    {"OnEnterSelectLeague", &OnEnterSelectLeague},
    {"OnSelectALeague", &OnSelectALeague},
    {"OnLeaveALeague", &OnLeaveALeague},
    {"OnStartPremierLeagueProMode", &OnStartPremierLeagueProMode},
    {"OnSelectMatch", &OnSelectMatch},
    {"OnEnterRewardsPage", &OnEnterRewardsPage},
    {"OnClaimAndReset", &OnClaimAndReset},
    {"GetClaimAndResetData", &GetClaimAndResetData},
    {"CloseClaimAndReset", &CloseClaimAndReset},
    {"OnIsWinMatch", &OnIsWinMatch},
    {"OnMatchResult", &OnMatchResult},
    {"OnIsWin5Reward", &OnIsWin5Reward},
    {"OnWin5Reward", &OnWin5Reward},
    {"OnIsLeagueFinished", &OnIsLeagueFinished},
    {"OnSimulateMatchCanStart", &OnSimulateMatchCanStart},
    {"InitSimulateMatch", &InitSimulateMatch},
    {"InitSimulateLeagueMatch", &InitSimulateLeagueMatch},
    {"GetSimulationResults", &GetSimulationResults},
    {"OnGetMatchStatistics", &OnGetMatchStatistics},
    {"OnStartGetComparisonOpponentTeam", &OnStartGetComparisonOpponentTeam},
    {"OnEnterComparisonOpponentTeam", &OnEnterComparisonOpponentTeam},
    {"OnGetComparisonOpponentTeam", &OnGetComparisonOpponentTeam},
    {"OnGetComparisonMyTeam", &OnGetComparisonMyTeam},
    // Marquee league and friends league.
    {"OnEnterMarqueeLeague", &OnEnterMarqueeLeague},
    {"OnStartMarqueeLeague", &OnStartMarqueeLeague},
    {"OnGetMarqueeSeason", &OnGetMarqueeSeason},
    {"OnCheckCupReceived", &OnCheckCupReceived},
    {"OnGetCupReceived", &OnGetCupReceived},
    {"OnGetCupReceivedClosed", &OnGetCupReceivedClosed},
    {"OnStartSeasonCups", &OnStartSeasonCups},
    {"OnGetSeasonCups", &OnGetSeasonCups},
    {"OnGetPointsToUnlockSeason", &OnGetPointsToUnlockSeason},
    {"OnPopupMQleagueFinishedClosed", &OnPopupMQleagueFinishedClosed},
    {"OnSelectMatchInMarqueeLeague", &OnSelectMatchInMarqueeLeague},
    {"OnEnterPYFLeague", &OnEnterPYFLeague},
    {"GetPYFLeague", &GetPYFLeague},
    {"StartPYFMatch", &StartPYFMatch},
    {"OnPYFCollectReward", &OnPYFCollectReward},
    {"OnPYFCollectLosingStreak", &OnPYFCollectLosingStreak},
    {"OnRefreshPYFLeague", &OnRefreshPYFLeague},
    // Training and staff.
    {"OnTrainingPopup", &OnTrainingPopup},
    {"OnEnterTrainingScreen", &OnEnterTrainingScreen},
    {"GetTrainingStatus", &GetTrainingStatus},
    {"GetTrainingList", &GetTrainingList},
    {"SelectTraining", &SelectTraining},
    {"CancelTraining", &CancelTraining},
    {"OnClaimPopupOk", &OnClaimPopupOk},
    {"OnInstantTraining", &OnInstantTraining},
    {"OnBuyPrivateTrainer", &OnBuyPrivateTrainer},
    {"OnIsTrainingActive", &OnIsTrainingActive},
    {"OnStartStaffScreen", &OnStartStaffScreen},
    {"OnEnterStaffScreen", &OnEnterStaffScreen},
    {"OnGetStaffScreen", &OnGetStaffScreen},
    {"OnActivateStaff", &OnActivateStaff},
    {"OnBuyInstantStaff", &OnBuyInstantStaff},
    {"OnCollectStaff", &OnCollectStaff},
    {"OnGetCollectResult", &OnGetCollectResult},
    {"GetStaffReadyCount", &GetStaffReadyCount},
    // Daily bonus and roulette.
    {"OnStartDailyBonus", &OnStartDailyBonus},
    {"GetDailyBonusList", &GetDailyBonusList},
    {"UseDailyBonus", &UseDailyBonus},
    {"UseDailyBonusDouble", &UseDailyBonusDouble},
    {"OnEnterCollectDailyBonus", &OnEnterCollectDailyBonus},
    {"OnIsDailyBonusPack", &OnIsDailyBonusPack},
    {"GetDailyBonus", &GetDailyBonus},
    {"LogEnterRoulette", &LogEnterRoulette},
    {"OnEnterRouletteScreen", &OnEnterRouletteScreen},
    {"OnGetRouletteScreen", &OnGetRouletteScreen},
    {"OnSpinRoulette", &OnSpinRoulette},
    {"OnSpinRouletteEnded", &OnSpinRouletteEnded},
    {"OnGetSpinResult", &OnGetSpinResult},
    {"OnRefreshRoulette", &OnRefreshRoulette},
    // Equipment and tactics.
    {"OnStartEquipmentScreen", &OnStartEquipmentScreen},
    {"OnEnterEquipmentScreen", &OnEnterEquipmentScreen},
    {"OnGetEquipmentScreen", &OnGetEquipmentScreen},
    {"OnGetInventoryEquipment", &OnGetInventoryEquipment},
    {"OnChangeEquipmentOnPlayer", &OnChangeEquipmentOnPlayer},
    {"OnCancelEquipmentChanges", &OnCancelEquipmentChanges},
    {"OnConfirmEquipmentChanges", &OnConfirmEquipmentChanges},
    {"SetEquipmentFilter", &SetEquipmentFilter},
    {"GetEquipmentsPage", &GetEquipmentsPage},
    {"OnLeaveEqScreenWithBuy", &OnLeaveEqScreenWithBuy},
    {"OnStartTacticsScreen", &OnStartTacticsScreen},
    {"GetTacticsList", &GetTacticsList},
    {"GetCurrentTacticID", &GetCurrentTacticID},
    {"GetCurrentTacticPicture", &GetCurrentTacticPicture},
    {"AssignTactic", &AssignTactic},
    {"ClearTactic", &ClearTactic},
    {"SetTacticFilter", &SetTacticFilter},
    {"GetTacticsPage", &GetTacticsPage},
    // Store and packs.
    {"OnStartStore", &OnStartStore},
    {"OnEnterStore", &OnEnterStore},
    {"OnGetStoreCategories", &OnGetStoreCategories},
    {"OnStartStoreCategory", &OnStartStoreCategory},
    {"OnEnterStoreCategory", &OnEnterStoreCategory},
    {"OnGetTransfersCategories", &OnGetTransfersCategories},
    {"OnStartBuy", &OnStartBuy},
    {"OnEnterBuy", &OnEnterBuy},
    {"OnGetTransfersPack", &OnGetTransfersPack},
    {"OnGetTransfersBonus", &OnGetTransfersBonus},
    {"OnGetMatchCreditsCategories", &OnGetMatchCreditsCategories},
    {"OnGetRouletteTicketsCategories", &OnGetRouletteTicketsCategories},
    {"OnGetEquipmentsCategories", &OnGetEquipmentsCategories},
    {"OnUpdateStoreEquipments", &OnUpdateStoreEquipments},
    {"OnGetTacticsCategories", &OnGetTacticsCategories},
    {"GetPromoByType", &GetPromoByType},
    {"BuyPromoPack", &BuyPromoPack},
    {"GetPromoPack", &GetPromoPack},
    {"OnLeaveOpenPack", &OnLeaveOpenPack},
    {"OnIsDoublePackReward", &OnIsDoublePackReward},
    // Objectives.
    {"OnStartObjectives", &OnStartObjectives},
    {"OnObjectivesReady", &OnObjectivesReady},
    {"GetObjectivesList", &GetObjectivesList},
    {"GetObjectivesCount", &GetObjectivesCount},
    {"GetNewObjectivesCount", &GetNewObjectivesCount},
    {"GetObjective", &GetObjective},
    {"GetCompletedObjective", &GetCompletedObjective},
    {"OnCloseNewObjective", &OnCloseNewObjective},
    {"IsNewObjectives", &IsNewObjectives},
    // Selling and the premium store.
    {"OnEnterSellPlayers", &OnEnterSellPlayers},
    {"OnGetSellPlayersList", &OnGetSellPlayersList},
    {"OnSetSellPlayersFilter", &OnSetSellPlayersFilter},
    {"OnGetCurrentSellPlayer", &OnGetCurrentSellPlayer},
    {"OnSellPlayer", &OnSellPlayer},
    {"OnSellTactic", &OnSellTactic},
    {"OnSellEquipment", &OnSellEquipment},
    {"OnEnterMTXStore", &OnEnterMTXStore},
    {"OnStartMTXStore", &OnStartMTXStore},
    {"GetMTXStoreItems", &GetMTXStoreItems},
    {"PurchaseMTXItem", &PurchaseMTXItem},
    {"GetMTXStoreItemsFromServer", &GetMTXStoreItemsFromServer},
    {"GetFreePremiumCurrency", &GetFreePremiumCurrency},
    // Social layer, login, links, banners and telemetry.
    {"OpenMoreGames", &OpenMoreGames},
    {"ShowNimbus", &ShowNimbus},
    {"HideNimbus", &HideNimbus},
    {"IsUserLoggedIn", &IsUserLoggedIn},
    {"UserStartedLogginIn", &UserStartedLogginIn},
    {"UserEndedLogginIn", &UserEndedLogginIn},
    {"DoLoginOnGameServer", &DoLoginOnGameServer},
    {"IsNimbusFullScreen", &IsNimbusFullScreen},
    {"ForceLoginScreen", &ForceLoginScreen},
    {"LogoutUser", &LogoutUser},
    {"ShowLogoMessage", &ShowLogoMessage},
    {"OpenUrl", &OpenUrl},
    {"SetLoggingDisable", &SetLoggingDisable},
    {"GetLoggingDisable", &GetLoggingDisable},
    {"LogToServer", &LogToServer},
    {"RateThisGame", &RateThisGame},
    {"GetTickersZin", &GetTickersZin},
    {"OnTickerClick", &OnTickerClick},
    {"OnBannerClick", &OnBannerClick},
    {"GetBannerVisible", &GetBannerVisible},
    {"HideBanner", &HideBanner},
    {"DrawBanner", &DrawBanner},
    {"GetAvatarsReady", &GetAvatarsReady},
    {"OnActionInviteFriends", &OnActionInviteFriends},
};

}  // namespace

// The view takes its length from the array itself, so a new row is included without a count to
// update. It points into static storage: nothing is copied, the caller has nothing to free, and
// the view stays valid for the whole run. Elements come in the order of the rows, with
// OnBestTeamFormation at index 0 and OnMyTeam at index 1, so a row inserted in the middle moves
// those after it for anyone who walks or indexes the table.
std::span<const NativeRow> NativeTable() { return kNatives; }

// Looks the name up by comparing it with one row after another and returns the function's address
// without calling it. For "OnMyTeam" the first row, OnBestTeamFormation, does not match, the
// second does, and the search ends there with that row's callback. The comparison is exact and
// minds the case, so "onmyteam" finds nothing. The cost grows with the row's place in the table,
// so code that needs a native often does better to keep the returned pointer, which stays good for
// the whole run.
ZinNativeCallback FindNative(const char* name) {
    // The comparison below must not be given a null pointer, so a null name is answered before the
    // loop starts. An empty name is a different case: it goes through the loop like any other text
    // and matches no row, since every row has a name of at least one character. Both end in the
    // same null result.
    if (!name) return nullptr;
    // Rows are visited from the top and the first match wins. Were a name entered twice, the later
    // row could not be reached through this search, although it would still appear in the view of
    // the whole table, and the compiler would not report the duplicate. The row is taken by
    // reference, so nothing is copied, and the loop's bounds come from the array, so it cannot run
    // past the last row.
    for (const NativeRow& row : kNatives) {
        // Whole names are compared, which matters because some names begin with another one.
        // OnGetCupReceived stands before OnGetCupReceivedClosed; if only the beginning were
        // compared, a search for the longer name would stop at the shorter one's row and return
        // the wrong function. The table's side of the comparison is a string literal in every row,
        // so a new row must also be given a real name and not a null.
        if (strcmp(row.mpName, name) == 0) return row.mNative;
    }
    // Reached only after every row has been compared, so an unknown name costs a full pass. The
    // caller must test for this null before calling through the result, because calling a null
    // function pointer is undefined behaviour.
    return nullptr;
}

}  // namespace ScreenNatives
