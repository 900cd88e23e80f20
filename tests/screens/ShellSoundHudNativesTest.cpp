// The shell natives and the native table as a whole: every registered name a function of the
// extension object, callable from a movie; the HUD holding back rewards a screen is still to show
// and its level progress in 64 bits; popups counted down; level-up unlocks over a lock table;
// sound and music on OpenAL Soft's loopback device; text measured through the host with DejaVu
// Sans; and, at the fake game server, a restart that asks for the constants again and a reset
// that names this device.

#include <AL/al.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/audio/MusicPlayer.h"
#include "framework/audio/SoundEngine.h"
#include "game/FriendsLeague.h"
#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameOptions.h"
#include "game/LoadedRequestRegistry.h"
#include "game/LockLevels.h"
#include "game/MarqueeLeague.h"
#include "game/PopupList.h"
#include "game/screens/NativeTable.h"
#include "game/screens/PlatformEvents.h"
#include "game/screens/ShellSoundHudNatives.h"
#include "net/game/DownloadCache.h"
#include "tests/framework/audio/AudioTestUtil.h"
#include "tests/screens/support/ScreensFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/zin/host/ZinHostFixture.h"
#include "zin/host/ZinImplementation.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinRuntimeLock.h"

namespace {

using R = QZTest::ScreensRuntime;
using Lines = std::vector<std::string>;

// The extension object's members, as the movies were written against them.
const char* const kMovieNatives[] = {
    "OnPlaySound", "OnStopSound", "OnGetSoundOptions", "OnSetSoundVolume", "OnSetMusicVolume",
    "OnSetMusicFromDevice", "OnGetMusicFromDevice", "OnEnterScreen", "IsNewUser", "ShowPopup", "ClosePopup",
    "OnRestart", "OnResetPlayer", "StartUpdating", "GetUpdatingProgress", "OnStartLoadingScreen",
    "GetHistoryEvents", "OnHUD", "OnStartMainScreen", "OnIsNewUser", "OnCallRefreshUserStats", "OnGetGameCredits",
    "GetScreeenStructure", "GetFreeItems", "CloseFreeItems", "GetLevelUpUnlockedItem", "GetLevelUpData",
    "GetComingBackHook", "GetStringSize", "GetSeconds1970", "GetBetterThan3G", "GetAppVersion", "OnGetPopups",
    "GetStringByStringID", "GetLanguageID", "OnBestTeamFormation", "OnMyTeam", "OnGetMentality",
    "OnGetFirst11RateMean", "OnStartManageTeam", "OnManageTeam", "OnLeaveManageTeam", "OnChangeTeamMentality",
    "OnChangeTeamFormation", "IsOtherPlayerBetter", "GetPlayerLine", "OnSetSubsPlayerFilter",
    "OnGetSubstitutionListByFilter", "OnGetSubstitutionList", "OnMakeSubstitution", "OnSubstitutionBench",
    "OnGetNotReservesList", "OnChangeReserves", "OnGetBestTeamFilters", "OnGenerateBestTeam", "OnGetBestTeam",
    "OnStartSelectLeague", "OnEnterSelectLeague", "OnSelectALeague", "OnLeaveALeague",
    "OnStartPremierLeagueProMode", "OnSelectMatch", "OnEnterRewardsPage", "OnClaimAndReset",
    "GetClaimAndResetData", "CloseClaimAndReset", "OnIsWinMatch", "OnMatchResult", "OnIsWin5Reward",
    "OnWin5Reward", "OnIsLeagueFinished", "OnSimulateMatchCanStart", "InitSimulateMatch",
    "InitSimulateLeagueMatch", "GetSimulationResults", "OnGetMatchStatistics", "OnStartGetComparisonOpponentTeam",
    "OnEnterComparisonOpponentTeam", "OnGetComparisonOpponentTeam", "OnGetComparisonMyTeam",
    "OnEnterMarqueeLeague", "OnStartMarqueeLeague", "OnGetMarqueeSeason", "OnCheckCupReceived", "OnGetCupReceived",
    "OnGetCupReceivedClosed", "OnStartSeasonCups", "OnGetSeasonCups", "OnGetPointsToUnlockSeason",
    "OnPopupMQleagueFinishedClosed", "OnSelectMatchInMarqueeLeague", "OnEnterPYFLeague", "GetPYFLeague",
    "StartPYFMatch", "OnPYFCollectReward", "OnPYFCollectLosingStreak", "OnRefreshPYFLeague", "OnTrainingPopup",
    "OnEnterTrainingScreen", "GetTrainingStatus", "GetTrainingList", "SelectTraining", "CancelTraining",
    "OnClaimPopupOk", "OnInstantTraining", "OnBuyPrivateTrainer", "OnIsTrainingActive", "OnStartStaffScreen",
    "OnEnterStaffScreen", "OnGetStaffScreen", "OnActivateStaff", "OnBuyInstantStaff", "OnCollectStaff",
    "OnGetCollectResult", "GetStaffReadyCount", "OnStartDailyBonus", "GetDailyBonusList", "UseDailyBonus",
    "UseDailyBonusDouble", "OnEnterCollectDailyBonus", "OnIsDailyBonusPack", "GetDailyBonus", "LogEnterRoulette",
    "OnEnterRouletteScreen", "OnGetRouletteScreen", "OnSpinRoulette", "OnSpinRouletteEnded", "OnGetSpinResult",
    "OnRefreshRoulette", "OnStartEquipmentScreen", "OnEnterEquipmentScreen", "OnGetEquipmentScreen",
    "OnGetInventoryEquipment", "OnChangeEquipmentOnPlayer", "OnCancelEquipmentChanges",
    "OnConfirmEquipmentChanges", "SetEquipmentFilter", "GetEquipmentsPage", "OnLeaveEqScreenWithBuy",
    "OnStartTacticsScreen", "GetTacticsList", "GetCurrentTacticID", "GetCurrentTacticPicture", "AssignTactic",
    "ClearTactic", "SetTacticFilter", "GetTacticsPage", "OnStartStore", "OnEnterStore", "OnGetStoreCategories",
    "OnStartStoreCategory", "OnEnterStoreCategory", "OnGetTransfersCategories", "OnStartBuy", "OnEnterBuy",
    "OnGetTransfersPack", "OnGetTransfersBonus", "OnGetMatchCreditsCategories", "OnGetRouletteTicketsCategories",
    "OnGetEquipmentsCategories", "OnUpdateStoreEquipments", "OnGetTacticsCategories", "GetPromoByType",
    "BuyPromoPack", "GetPromoPack", "OnLeaveOpenPack", "OnIsDoublePackReward", "OnStartObjectives",
    "OnObjectivesReady", "GetObjectivesList", "GetObjectivesCount", "GetNewObjectivesCount", "GetObjective",
    "GetCompletedObjective", "OnCloseNewObjective", "IsNewObjectives", "OnEnterSellPlayers",
    "OnGetSellPlayersList", "OnSetSellPlayersFilter", "OnGetCurrentSellPlayer", "OnSellPlayer", "OnSellTactic",
    "OnSellEquipment", "OnEnterMTXStore", "OnStartMTXStore", "GetMTXStoreItems", "PurchaseMTXItem",
    "GetMTXStoreItemsFromServer", "GetFreePremiumCurrency", "OpenMoreGames", "ShowNimbus", "HideNimbus",
    "IsUserLoggedIn", "UserStartedLogginIn", "UserEndedLogginIn", "GetSignInRefusal", "DoLoginOnGameServer", "IsNimbusFullScreen",
    "ForceLoginScreen", "LogoutUser", "ShowLogoMessage", "OpenUrl", "SetLoggingDisable", "GetLoggingDisable",
    "LogToServer", "RateThisGame", "GetTickersZin", "OnTickerClick", "OnBannerClick", "GetBannerVisible",
    "HideBanner", "DrawBanner", "GetAvatarsReady", "OnActionInviteFriends",
};

// Calls the natives by name through the movie runtime and compares the text of their results, so a
// test covers the registration and the argument passing as well as the native itself.
class ShellNativesTest : public QZTest::ScreensTest {
protected:
    // The result comes back as dumped text: a string keeps its quotes, as in "\"1.0\"", and a
    // missing value reads undefined.
    std::string Call(const char* name, std::vector<ZinValue*> arguments = {}) { return mScreens.Call(name, arguments); }
    // Element `index` of an array result.
    std::string Element(const char* name, size_t index) {
        // Runs the native anew for each element asked for, which matters where a call changes
        // state, as some of the natives here do.
        const std::string lines = mScreens.CallLines(name);
        const std::string key = std::to_string(index) + ": ";
        // The line break in front keeps index 6 from matching inside "16: ". The first line of the
        // dump has no break before it, so it is checked apart and gives position 0; any other
        // match moves one past the break.
        size_t at = lines.rfind("\n" + key);
        at = lines.compare(0, key.size(), key) == 0 ? 0 : at == std::string::npos ? at : at + 1;
        if (at == std::string::npos) return "<none>";
        // The value runs from behind the key to the end of its line: "6: 50" gives 50. On a last
        // line without a break, find() gives npos and substr() stops at the end of the text.
        return lines.substr(at + key.size(), lines.find('\n', at) - at - key.size());
    }
};

TEST_F(ShellNativesTest, EveryNativeIsRegisteredOnceAndCallableFromAMovie) {
    std::set<std::string> expected(std::begin(kMovieNatives), std::end(kMovieNatives));
    // A name written twice in the list above would vanish in the set, so the sizes are compared
    // before the set is trusted as the expectation.
    ASSERT_EQ(expected.size(), std::size(kMovieNatives));
    std::set<std::string> registered;
    // insert() reports false for a name already there, so a native registered twice is named here.
    // The set comparison afterwards could not show it.
    for (const ScreenNatives::NativeRow& row : ScreenNatives::NativeTable())
        EXPECT_TRUE(registered.insert(row.mpName).second) << row.mpName << " twice";
    EXPECT_EQ(registered, expected);
    // The number is pinned as well, so that a native added to or dropped from both lists at once
    // still has to be acknowledged here.
    EXPECT_EQ(registered.size(), 214u);

    // No restart: it would free the fixture's game data.
    mScreens.mGlue.mbNetwork = false;
    for (const char* name : kMovieNatives) {
        const char* argument[] = {name};
        // Kind traces the type of the named member without calling it; Run0 then calls it with no
        // arguments. Each native therefore has to cope with missing arguments, and with whatever
        // state the ones before it in the list left.
        ASSERT_TRUE(GetGameUi().CallFunction("Kind", nullptr, nullptr, 0, 1, argument)) << name;
        EXPECT_EQ(mScreens.Traces(), Lines{"function"}) << name;
        ASSERT_TRUE(GetGameUi().CallFunction("Run0", nullptr, nullptr, 0, 1, argument)) << name;
        // Traces() hands over the lines so far and empties the list, so the "function" traced by
        // Kind cannot pass for the result of Run0.
        const Lines traces = mScreens.Traces();
        // A native may call a ready function of the movie before its own result is traced.
        EXPECT_FALSE(traces.empty()) << name;
    }
    // The counter-check: a name that is not registered gives undefined, so "function" above is not
    // simply what Kind says to any name.
    const char* unknown[] = {"NoSuchNative"};
    GetGameUi().CallFunction("Kind", nullptr, nullptr, 0, 1, unknown);
    EXPECT_EQ(mScreens.Traces(), Lines{"undefined"});
}

TEST_F(ShellNativesTest, LevelProgressInSixtyFourBits) {
    struct Case {
        int32_t experience, previous, maximum, percent;
    };
    // The rows fit 100 * (experience - previous) / (maximum - previous + 1), cut to a whole
    // number. The first is 100 * 50 / 100 = 50, the third divides by 99 - 100 + 1 = 0 and gives 0.
    // The row with 99 has 4294967295 * 100 / 4294967296, whose product needs more than 32 bits.
    const Case cases[] = {
        {150, 100, 199, 50},
        {100, 100, 199, 0},
        {150, 100, 99, 0},                     // a divisor of 0
        {150, 100, 50, 0},                     // a negative divisor
        {INT32_MAX, INT32_MIN, INT32_MAX, 99}, // products past 32 bits
        {INT32_MAX, 0, 0, INT32_MAX},          // held to the 32-bit range
        {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN},
        {150, 100, INT32_MAX, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenNatives::LevelProgress(c.experience, c.previous, c.maximum), c.percent)
            << c.experience << " " << c.previous << " " << c.maximum;
}

TEST_F(ShellNativesTest, HudHoldsBackTheRewardsAScreenIsStillToShow) {
    QZTest::DispatchFixture(35, "../screens/league_constants.json", "/constants");
    QZTest::DispatchFixture(13, "../screens/full_team.json", "/tq/games/zorbmarquee/action/myteam/teams/");
    QZTest::DispatchFixture(66, "marquee_league.json", "/tq/games/zorbmarquee/action/get/marquee/");
    Call("OnSelectALeague", {R::S("10")});
    Call("OnSelectMatchInMarqueeLeague", {R::S("t200")});
    GameData& data = Data();
    // Round numbers make the places easy to tell apart. With these experiences the progress is 100
    // * (150 - 100) / (199 - 100 + 1) = 50, the first value checked below.
    data.coins = 5000;
    data.premiumCoins = 40;
    data.matchCredits = 9;
    data.experience = 150;
    data.previousExperience = 100;
    data.maxExperience = 199;
    GameConstants::GetInstance()->mMatchCreditLimit = 10;
    EXPECT_EQ(Element("OnHUD", 6), "50");
    EXPECT_EQ(Element("OnHUD", 7), "5000");

    // A gold cup just won: its coins, premium coins and credits wait for the cup's popup.
    MarqueeSeason& season = *data.GetMarqueeLeague()->GetCurrentSeason();
    // Sets the season so far that the 3:1 win recorded next brings the gold cup. The asserts end
    // the test if the league answer no longer gives one with coins, since the differences below
    // would then compare equal numbers and prove nothing.
    season.SetUserPoints(40);
    season.RecordResult(3, 1);
    const MarqueeCup* cup = season.GetReceivedCup();
    ASSERT_NE(cup, nullptr);
    ASSERT_EQ(cup->mMedalType, MarqueeCup::kGold);
    ASSERT_GT(cup->mCoins, 0);
    data.matchResultPending = true;
    // The result already credited the cup; the HUD shows the counters without it.
    const int32_t coins = data.coins, premium = data.premiumCoins, credits = data.matchCredits;
    EXPECT_EQ(Element("OnHUD", 7), std::to_string(coins - cup->mCoins));
    EXPECT_EQ(Element("OnHUD", 8), std::to_string(premium - cup->mPremiumCoins));
    EXPECT_EQ(Element("OnHUD", 3), std::to_string(credits - cup->mMatchCredits));
    // Place 15 tells whether the credits reach the limit of 10 set above. It has to be judged on
    // the reduced count that place 3 shows: credits lifted to the limit by the cup must not turn
    // it on before the cup is shown.
    EXPECT_EQ(Element("OnHUD", 15), credits - cup->mMatchCredits >= 10 ? "true" : "false");
    // Asking for the cup ends the holding back: the very next HUD has the full coins again,
    // without any change to the counters themselves.
    EXPECT_EQ(Call("OnCheckCupReceived"), "true");
    EXPECT_EQ(Element("OnHUD", 7), std::to_string(coins));

    // A level-up and a completed objective wait for their popups too.
    data.levelUpPending = true;
    // Slot 0 is the coins of the level-up. These 300 and the objective's 25 below make up the 325
    // missing from the HUD.
    data.levelUpRewards[0] = 300;
    data.levelUpRewards[3] = 2;
    QZTest::DispatchFixture(51, "objectives.json", "/tq/games/zorbmarquee/action/get/objectives");
    // The returned pointers refer to the records now on the completed side, so the rewards written
    // through them are the ones the HUD reads.
    const std::vector<ObjectiveRecord*> done = data.MoveCompletedObjectives(data.GetObjectives().front()->GetId());
    ASSERT_EQ(done.size(), 1u);
    done.front()->rewards[ObjectiveRecord::kCoins] = 25;
    done.front()->rewards[ObjectiveRecord::kExperience] = 7;
    data.objectiveRewardPending = true;
    EXPECT_EQ(Element("OnHUD", 7), std::to_string(coins - 325));
    // The objective's 7 experience points are held back like its coins: 150 - 7 = 143.
    EXPECT_EQ(Element("OnHUD", 10), "143");
    // Takes the record out of the game data, so the pointer in done is not to be used after this
    // line.
    data.RemoveObjective(done.front()->GetId(), true);
    Call("OnHUD");
    // With no completed objective left to show, the flag must be down after a HUD call; left up,
    // it would announce a reward that no screen can show any more.
    EXPECT_FALSE(data.objectiveRewardPending);

    // Server numbers that leave no divisor give 0, not a division by zero.
    data.maxExperience = 99;
    EXPECT_EQ(Element("OnHUD", 6), "0");
    // While a login is pending the HUD gives undefined instead of an array, although all the
    // counters are still there.
    data.loginPending = true;
    EXPECT_EQ(Call("OnHUD"), "undefined");
}

TEST_F(ShellNativesTest, PopupsAreCountedDown) {
    PopupList& popups = Data().EnsurePopupList();
    // The last argument is the number of showings left, which the record keeps as its PType.
    const auto add = [&popups](int32_t screen, int32_t id, int32_t number, int32_t remaining) {
        auto popup = std::make_unique<PopupRecord>();
        popup->SetScreenId(screen);
        popup->SetPopupId(id);
        popup->SetPopupNumber(number);
        popup->SetPType(remaining);
        popups.Add(std::move(popup));
    };
    // The four rows cover the ways a popup counts: -1 is shown once and becomes -2, 2 is shown
    // twice, 0 is not shown at all, and the last belongs to screen 4, so asking for screen 1
    // leaves its 3 alone.
    add(1, 7, 70, -1);
    add(1, 5, 50, 2);
    add(1, 8, 80, 0);
    add(4, 9, 90, 3);
    Data().SetFriendsLeague(std::make_unique<FriendsLeague>());
    // Popup 5 carries two more numbers than the others, and these settings explain them: a streak
    // of 3 with the size 4 gives 12, and with 5 match credits gives 15.
    Data().GetFriendsLeague()->SetLosingStreak(3);
    Constants().SetLosingStreakSize(4);
    Constants().SetLosingStreakMatchCredits(5);
    EXPECT_EQ(Call("OnGetPopups", {R::I(1)}), "[[7, 70], [5, 50, 12, 15]]");
    EXPECT_EQ(Call("OnGetPopups", {R::I(1)}), "[[5, 50, 12, 15]]");
    EXPECT_EQ(Call("OnGetPopups", {R::I(1)}), "[]");
    EXPECT_EQ(Call("OnGetPopups"), "undefined");
    // -2 and not 0 marks the popup that was to be shown once, so it stays distinct from one that
    // was counted down.
    EXPECT_EQ(popups.Find(1, 7)->GetPType(), -2);
    EXPECT_EQ(popups.Find(4, 9)->GetPType(), 3);
}

TEST_F(ShellNativesTest, LevelUpUnlocksOverALockTable) {
    // The lock items below refer to things by id, so the constants, the team, the store and the
    // staff are loaded first for the ids to be looked up in.
    QZTest::DispatchFixture(35, "constants.json", "/constants");
    QZTest::DispatchFixture(13, "../screens/full_team.json", "/tq/games/zorbmarquee/action/myteam/teams/");
    QZTest::DispatchAnswer(41, QZTest::GameAnswer::Fixture("store.json").Text(),
                           "/tq/games/store/game/100/action/2/storeload");
    QZTest::DispatchFixture(75, "staff.json", "/tq/games/zorbmarquee/action/load/staff");
    LockLevels& locks = *LockLevels::GetInstance();
    // The table is one shared instance, so it is emptied to hold nothing but the rows below,
    // whatever the constants answer put there.
    locks.Clear();
    struct Row {
        int32_t level;
        std::vector<LockItem> items;  // id, second id, kind
    };
    // The last digit of a level is the kind it tries, except that 8 holds kind 9 and 6 mixes in
    // one item of kind 2. Within a kind the rows vary the id, the second id and ids such as 999 or
    // 0, to reach the different ways an item is looked up.
    const Row rows[] = {
        {1, {{7, 0, 1}}},   {11, {{99, 0, 1}}},
        {2, {{21, 0, 2}}},  {12, {{0, 2, 2}}},  {22, {{0, 9, 2}}},  {32, {{0, 4, 2}}},
        {3, {{801, 0, 3}}}, {13, {{0, 2, 3}}},  {23, {{0, 0, 3}}},
        {4, {{12, 0, 4}}},  {14, {{21, 0, 4}}}, {24, {{31, 0, 4}}}, {34, {{0, 0, 4}}}, {44, {{55, 0, 4}}},
        {5, {{301, 0, 5}}}, {15, {{0, 2, 5}}},  {25, {{0, 8, 5}}},
        {6, {{5, 0, 6}, {999, 0, 6}, {5, 0, 2}, {0, 5, 6}}}, {16, {{999, 0, 6}}},
        {7, {{1, 0, 7}}},   {17, {{0, 1, 7}}},
        {8, {{1, 1, 9}}},
    };
    for (const Row& row : rows) {
        // The entry is filled before it is moved into the table, which owns it from then on.
        auto entry = std::make_unique<LockLevelEntry>(row.level);
        for (const LockItem& item : row.items) entry->AddItem(item);
        locks.SetEntry(std::move(entry));
    }
    // Level 9 has an entry without items, while level 10 has no entry at all. Both are asked for
    // below, as the two ways a level can unlock nothing.
    locks.SetEntry(std::make_unique<LockLevelEntry>(9));
    // With a fixed seed, whatever is drawn from rand() during the calls repeats on each run. Draws
    // carry on from one call to the next, so reordering the levels can change other lines of the
    // golden text too.
    std::srand(1);
    std::string text;
    for (int32_t level : {1, 11, 2, 12, 22, 32, 3, 13, 23, 4, 14, 24, 34, 44, 5, 15, 25, 6, 16, 7, 17, 8, 9, 10})
        text += std::to_string(level) + ": " + Call("GetLevelUpUnlockedItem", {R::I(level)}) + "\n";
    text += "none: " + Call("GetLevelUpUnlockedItem") + "\n";
    QZTest::ExpectScreensGolden("level_up_unlocks.txt", text);
}

TEST_F(ShellNativesTest, ScreensSessionAndRewards) {
    QZTest::ScreenGlueRecorder& glue = mScreens.mGlue;
    GameData& data = Data();
    Call("OnEnterScreen", {R::S("HomeScreen")});
    Call("OnEnterScreen", {R::S("LegalNotices")});
    EXPECT_STREQ(data.GetPreviousScreen(), "HomeScreen");
    // Two screens were entered, but the splash is removed once.
    EXPECT_EQ(glue.mCalls, Lines{"AppRemoveSplash"});

    data.newUser = data.newUserKept = true;
    // The first answer uses the mark up and the second is false, while OnIsNewUser still says true
    // afterwards: the two natives do not share one flag.
    EXPECT_EQ(Call("IsNewUser"), "true");
    EXPECT_EQ(Call("IsNewUser"), "false");
    EXPECT_EQ(Call("OnIsNewUser"), "true");
    EXPECT_EQ(glue.mCalls, (Lines{"AppRemoveSplash", "AppShowPendingLandingPage", "AppShowPendingLandingPage"}));

    data.matchCredits = 4;
    // Shown in whole seconds, rounded down: 61999 ms gives 61, not 62.
    data.msToNextCredit = 61999;
    EXPECT_EQ(Call("OnGetGameCredits"), "[4, 61]");
    data.matchCreditsAward = 3;
    data.historyFlag = true;
    // Reading the events also uses them up, so the same call right after gives undefined.
    EXPECT_EQ(Call("GetHistoryEvents"), "[3, undefined, undefined, true]");
    EXPECT_EQ(Call("GetHistoryEvents"), "undefined");

    data.levelUpRewards[0] = 100;
    data.levelUpRewards[1] = 2;
    data.levelUpRewards[2] = 3;
    data.levelUpRewards[3] = 4;
    EXPECT_EQ(Call("GetLevelUpData"), "[100, 2, 3, 4]");
    EXPECT_EQ(Call("GetFreeItems"), "undefined");
    data.freeItemsPending = data.freeItemsShown = data.rewardTitleOverride = true;
    Call("CloseFreeItems");
    EXPECT_FALSE(data.freeItemsPending || data.freeItemsShown || data.rewardTitleOverride);

    EXPECT_EQ(Call("GetComingBackHook"), "undefined");
    ComingBackHook hook;
    // Three different values make the order visible: the native gives the first, the third and
    // then the second.
    hook.SetFirstValue(1);
    hook.SetSecondValue(2);
    hook.SetThirdValue(3);
    hook.SetText("Welcome back");
    data.SetClaimedAward(&hook);
    data.comingBackPending = true;
    EXPECT_EQ(Call("GetComingBackHook"), "[1, 3, 2, \"Welcome back\"]");
    // One reading clears both the flag and the award, so a movie that asks again cannot show the
    // same welcome twice.
    EXPECT_FALSE(data.comingBackPending);
    EXPECT_EQ(data.GetClaimedAward(), nullptr);

    Call("ShowPopup");
    EXPECT_TRUE(data.popupOpen);
    Call("ClosePopup");
    EXPECT_FALSE(data.popupOpen);
    EXPECT_EQ(Call("OnStartLoadingScreen"), "true");
    EXPECT_EQ(Call("GetBetterThan3G"), "true");
    EXPECT_EQ(Call("GetAppVersion"), "\"1.0\"");
    // Four characters are the two quotes of the dump and a code of two letters.
    EXPECT_EQ(Call("GetLanguageID").size(), 4u);
    EXPECT_EQ(Call("GetStringByStringID", {R::S("no_such_text_id")}), "undefined");
    const std::string seconds = Call("GetSeconds1970");
    // The conversion starts at the second character, because the dump opens with a quote, at which
    // atof() would stop and give 0. The bound of 1.7e9 is a moment in 2023, so a clock in
    // milliseconds or one counting from the start of the program can be told apart by size or
    // fails here.
    EXPECT_GT(std::atof(seconds.c_str() + 1), 1.7e9) << seconds;
    EXPECT_NE(seconds.find('.'), std::string::npos);
}

TEST_F(ShellNativesTest, RestartWithoutNetworkChangesNothing) {
    mScreens.mGlue.mbNetwork = false;
    // A mark: new game data starts at 0 coins, as the restart at the fake server shows, so 77
    // afterwards means that the state was kept.
    Data().coins = 77;
    EXPECT_EQ(Call("OnRestart"), "false");
    EXPECT_EQ(GameData::GetInstance(), &Data());
    EXPECT_EQ(Data().coins, 77);
    EXPECT_EQ(mScreens.mGlue.mCalls, Lines{});
}

// Sound and music on OpenAL Soft's loopback device, from the bundle's "sounds" folder.
class ShellSoundTest : public ShellNativesTest {
protected:
    // The order matters: the folders and files come first, then the resource folder and the
    // volumes, and the engine last, because its loading music starts as soon as it exists. The
    // folders are made one by one, since mkdir() does not create a missing parent.
    void SetUp() override {
        ShellNativesTest::SetUp();
        const std::string sounds = mBundle / "MainBundle/sounds";
        ASSERT_EQ(::mkdir((mBundle / "MainBundle").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(sounds.c_str(), 0755), 0);
        // A tone of its own for each file, 1000 and 500 Hz, lets the rendered sound tell which one
        // is playing.
        ASSERT_TRUE(Mp3(sounds, "background_music", 1000));
        ASSERT_TRUE(Mp3(sounds, "loading_music", 500));
        ASSERT_TRUE(QZ::IO::SetResourceFolder(mBundle.Path().c_str()));
        GameOptions& options = GameOptions::Get();
        // The two volumes differ, so the gain of the music shows which of them was applied: 0.3 or
        // 0.8.
        options.mEffectsVolume = 30;
        options.mMusicVolume = 80;
        mpSession->UseSoundEngine(std::make_unique<SoundEngine>(SoundEngine::LoopbackOutput{QZTest::Audio::kRate}));
    }
    void TearDown() override {
        // The engine goes first, while the sound files and the resource folder are still in place.
        // The folder setting is shared by the process, so it is reset for the tests that follow.
        mpSession->UseSoundEngine(nullptr);
        QZ::IO::SetResourceFolder(nullptr);
        ShellNativesTest::TearDown();
    }
    bool Mp3(const std::string& folder, const std::string& name, double frequency) {
        QZTest::Audio::ToneSpec spec;
        spec.mfFrequency = frequency;
        spec.mfSeconds = 2.0;
        // The WAV is written beside the bundle's folder and not among the sounds, so the game
        // finds the MP3 alone there. If writing fails, the encoding is skipped and false comes
        // back.
        const std::string wav = mBundle / (name + ".wav");
        return QZTest::Audio::WriteTone(wav, spec) && QZTest::Audio::EncodeMp3(wav, folder + "/" + name + ".mp3");
    }
    // The gain of the one streaming source, the music's; -1 without one.
    static float MusicGain() {
        // OpenAL has no call that lists the sources, so the names from 1 to 255 are tried one by
        // one. The music is told from the effects by its type: a source fed through a queue of
        // buffers is a streaming one.
        for (ALuint source = 1; source < 256; ++source) {
            ALint type = 0;
            if (!alIsSource(source)) continue;
            alGetSourcei(source, AL_SOURCE_TYPE, &type);
            if (type != AL_STREAMING) continue;
            float gain = -1.0f;
            alGetSourcef(source, AL_GAIN, &gain);
            return gain;
        }
        return -1.0f;
    }
    double Level(double frequency) {
        // Room for 4096 stereo frames. Each of the three passes overwrites it, so the tone is
        // measured in the last block, with the most distance from a change of music just before.
        // The music is fed ahead of each pass to keep its queue from running dry.
        std::vector<int16_t> samples(4096 * 2);
        for (int i = 0; i < 3; ++i) {
            FeedMusic();
            mpSession->GetSoundEngine()->GetOutput().Render(samples.data(), 4096);
        }
        return QZTest::Audio::ToneLevel(samples, frequency);
    }

    QZTest::TempDir mBundle;
};

TEST_F(ShellSoundTest, MusicByItsLowerCasedFileAtTheVolumeItsNameSelects) {
    // The loading music starts with the engine, at the music volume.
    EXPECT_FLOAT_EQ(MusicGain(), 0.8f);
    EXPECT_GT(Level(500), 0.01);

    // Another case than the movies' own: the lower-cased file, at the sound volume.
    Call("OnPlaySound", {R::S("Background_Music.mp3"), R::I(0x101)});
    // The capitals make this name differ from the movies' own, so it counts as a sound and gets
    // the effects volume, 30 / 100. The file is found all the same, and the 500 Hz of the loading
    // music has to be gone.
    EXPECT_FLOAT_EQ(MusicGain(), 0.3f);
    EXPECT_GT(Level(1000), 0.01);
    EXPECT_LT(Level(500), 0.005);
    // The same file under the exact name of the movies gets the music volume, 80 / 100.
    Call("OnPlaySound", {R::S("background_music.mp3"), R::I(1)});
    EXPECT_FLOAT_EQ(MusicGain(), 0.8f);

    Call("OnSetMusicVolume", {R::I(150)});
    // A volume past 100 is stored as given, but the gain of the playing music stays at 0.8. The 40
    // that follows is in range and takes effect at once.
    EXPECT_EQ(GameOptions::Get().mMusicVolume, 150);
    EXPECT_FLOAT_EQ(MusicGain(), 0.8f);
    Call("OnSetMusicVolume", {R::I(40)});
    EXPECT_FLOAT_EQ(MusicGain(), 0.4f);
    Call("OnSetSoundVolume", {R::I(65)});
    EXPECT_EQ(Call("OnGetSoundOptions"), "[65, 40, false]");
    EXPECT_EQ(Call("OnGetMusicFromDevice"), "false");

    // The name is matched without regard to case here too, or the music started as
    // background_music.mp3 would go on playing.
    Call("OnStopSound", {R::S("BACKGROUND_MUSIC.MP3")});
    EXPECT_FALSE(IsMusicLoaded());
    // Called without an argument and with no music loaded, this brings back the loading music, as
    // the 500 Hz tone shows, at the 40 set above and not at the 80 of the start.
    Call("OnSetMusicFromDevice");
    EXPECT_TRUE(IsMusicLoaded());
    EXPECT_FLOAT_EQ(MusicGain(), 0.4f);
    EXPECT_GT(Level(500), 0.01);
    EXPECT_EQ(Call("OnPlaySound", {R::S("background_music.mp3")}), "undefined");
}

// Text measuring through the host's font table.
class StringSizeTest : public QZTest::ZinHostFixture {
protected:
    void SetUp() override {
        ZinHostFixture::SetUp();
        // The font has to be in the bundle before the host starts. The test machine must have it
        // installed at this path, since symlink() does not look at its target.
        ASSERT_EQ(::symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                            (mBundle / "MainBundle/DejaVuSans.ttf").c_str()),
                  0);
        ASSERT_TRUE(Start(kTargetWidth, kTargetHeight));
    }
    static std::string Measure(std::vector<ZinValue*> arguments) {
        ZinLockGuard lock;
        // Pushed from last to first, so that the first argument ends on top of the stack, where
        // the native looks for it.
        for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) gZinExecContext.Push(*it);
        ZinValue* result = ScreenNatives::FindNative("GetStringSize")(gZinUndefined, int32_t(arguments.size()));
        const std::string dump = QZTest::DumpValue(result);
        // The extra reference keeps the result alive while the arguments are popped, in case it
        // shares something with them; Release() then gives it back. PopN must take off as many
        // values as were pushed, or the next call would read leftovers.
        result->AddRef();
        gZinExecContext.PopN(int32_t(arguments.size()));
        result->Release();
        return dump;
    }
    static std::string Host(const char* text, float size, int32_t wrap, int32_t style, float width, int32_t firstLine) {
        int32_t w = 0, h = 0;
        QZMZinManager::ZinImplementation::MeasureString("DejaVu Sans", size, text, &w, &h, wrap, style, width, firstLine);
        // Written in the form in which an array of two integers is dumped, so both sides can be
        // compared as text.
        return "[" + std::to_string(w) + ", " + std::to_string(h) + "]";
    }
};

TEST_F(StringSizeTest, DefaultsAndTheHostsMeasure) {
    const auto s = [](const char* text) { return ZinCreateString(text); };
    const auto i = [](int32_t n) { return ZinCreateInteger(n); };
    const std::string line = "Manager of the month";
    // Size 0 is measured as 18 and width 0 as 1000. The expected numbers come from the host itself
    // and not from constants, so they hold for whatever build of the font is installed.
    EXPECT_EQ(Measure({s(line.c_str()), i(0), s("DejaVu Sans"), ZinGetBoolean(0), i(0), i(0), i(0)}),
              Host(line.c_str(), 18, 0, 0, 1000, 0));
    EXPECT_EQ(Measure({s(line.c_str()), i(12), s("DejaVu Sans"), ZinGetBoolean(1), i(0), i(0), i(60)}),
              Host(line.c_str(), 12, 1, 0, 60, 0));
    // The two measures must differ, or the checks above would also pass for a native that ignored
    // size, wrapping and width.
    EXPECT_NE(Host(line.c_str(), 12, 1, 0, 60, 0), Host(line.c_str(), 18, 0, 0, 1000, 0));
    // One argument short of the seven: the native refuses the call instead of assuming a value.
    EXPECT_EQ(Measure({s(line.c_str()), i(0), s("DejaVu Sans"), ZinGetBoolean(0), i(0), i(0)}), "undefined");
}

// At the fake game server.
class ShellServerTest : public QZTest::ScreensServerTest {};

TEST_F(ShellServerTest, RestartAsksForTheConstantsAgainWithNothingOfTheOldState) {
    mServer->SetRoutes(R"({"/tq/games/*": {"body": "{\"ServerResponse\":{\"status\":0}}"}})");
    mGlue.mTempestServer = mServer->Base();
    const std::string constants = "/tq/games/zorbmarquee/action/static/constants?ver=1.0";
    // Waits for the constants request of the session's own start, so that the count of 2 at the
    // end means exactly one more from the restart.
    ASSERT_TRUE(FramesUntil([&] { return CountPaths(constants) == 1; }));
    // Entered by hand, so that the restart has something to clear; a path still listed as loaded
    // could keep the constants from being asked for again.
    LoadedRequestRegistry::GetInstance()->Add(35, constants.c_str());
    // The restart frees this object, so old is not read after it. The new state is judged by its
    // contents and not by its address, which the allocator may well hand out again.
    GameData* old = GameData::GetInstance();
    old->coins = 777;
    old->loginPending = true;

    EXPECT_EQ(mScreens.Call("OnRestart"), "true");
    GameData* fresh = GameData::GetInstance();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->coins, 0);
    EXPECT_FALSE(fresh->loginPending);
    EXPECT_FALSE(fresh->IsLoggedIn());
    EXPECT_STREQ(fresh->GetSessionKey(), "");
    EXPECT_FALSE(LoadedRequestRegistry::GetInstance()->Contains(constants.c_str()));
    EXPECT_EQ(mScreens.mGlue.mCalls, (Lines{"AppResetSocialSession", "AppInitNimbusUI"}));
    EXPECT_TRUE(RequestsReach(mServer->Requests().size() + 1));
    EXPECT_EQ(CountPaths(constants), 2u);
}

// Both restarts, the movie's and the platform's, start the next user's play record afresh.
TEST_F(ShellServerTest, RestartsForgetThePreviousUsersPlayRecord) {
    mServer->SetRoutes(R"({"/tq/games/*": {"body": "{\"ServerResponse\":{\"status\":0}}"}})");
    // One table for both ways to restart, so they are held to the same checks. The play record
    // lives in the session, which survives a restart, and so has to be cleared by each of them.
    const struct {
        const char* name;
        std::function<void()> restart;
    } restarts[] = {
        {"OnRestart", [&] { EXPECT_EQ(mScreens.Call("OnRestart"), "true"); }},
        {"platform event", [] { GameOnPlatformEvent(PlatformEvent::kRestart); }},
    };
    for (const auto& c : restarts) {
        // Marked again in each pass, since the restart before has cleared the values; no mark
        // equals the cleared value that is expected.
        mpSession->mWinStreak = 4;
        mpSession->mMatchesSinceForeground = 3;
        mpSession->mRatePromptReason = 2;
        mpSession->mbRatePromptShown = true;
        // The previous user's game state, marked: none of it may be the game state after.
        GameData::GetInstance()->newUser = true;
        GameData::GetInstance()->levelUpPending = true;
        c.restart();
        // Asked for anew because the restart replaced the object.
        ASSERT_NE(GameData::GetInstance(), nullptr) << c.name;
        EXPECT_FALSE(GameData::GetInstance()->newUser) << c.name;
        EXPECT_FALSE(GameData::GetInstance()->levelUpPending) << c.name;
        EXPECT_EQ(mpSession->mWinStreak, 0) << c.name;
        EXPECT_EQ(mpSession->mMatchesSinceForeground, 0) << c.name;
        EXPECT_EQ(mpSession->mRatePromptReason, 0) << c.name;
        EXPECT_FALSE(mpSession->mbRatePromptShown) << c.name;
    }
}

TEST_F(ShellServerTest, ResetNamesThisDeviceAndDropsPendingDownloads) {
    mServer->SetRoutes(R"({"/tq/games/*": {"body": "{\"ServerResponse\":{\"status\":0}}"}})");
    mpSession->SetUdid("device-1");
    AssetCache& assets = *AssetCache::Instance();
    assets.SetServer(mServer->Base().c_str());
    // No frame runs between this request and the reset, so the download is still pending then, and
    // the count of 0 afterwards comes from the reset and not from a finished download.
    assets.Request("p0.png", "1", 4, true, nullptr, 0);
    ASSERT_EQ(assets.GetPendingCount(), 1u);
    const size_t before = mServer->Requests().size();
    mScreens.Call("OnResetPlayer");
    EXPECT_EQ(assets.GetPendingCount(), 0u);
    ASSERT_TRUE(RequestsReach(before + 1));
    // The device id set above has to appear in the path, and the reset is sent once.
    EXPECT_EQ(CountPaths("/tq/games/zorbmarquee/users?action=reset&udid=device-1"), 1u);
}

TEST_F(ShellServerTest, UserStatsRefreshOncePerAsk) {
    mServer->SetRoutes(R"({"/tq/games/*": {"body": "{\"ServerResponse\":{\"status\":0}}"}})");
    // Three calls, one request: nothing is due at the first, the second finds the flag set and
    // uses it up, and the third has nothing due again.
    mScreens.Call("OnCallRefreshUserStats");
    GameData::GetInstance()->userStatsRefreshDue = true;
    mScreens.Call("OnCallRefreshUserStats");
    mScreens.Call("OnCallRefreshUserStats");
    ASSERT_TRUE(RequestsReach(1));
    EXPECT_EQ(CountPaths("/tq/games/zorbmarquee/action/mcupdate/users"), 1u);
}

}  // namespace
