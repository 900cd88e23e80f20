#pragma once
// The central game object: the user's values, the session identity, the records the server sent,
// the pending marks of requests and the flags through which the natives, the response dispatcher,
// the answer headers and the popup scheduler coordinate. One instance at a time, reached through a
// process-wide pointer; it answers the network managers as the game's session. Main thread only.
//
// Fields and flags carry the names the screens use; where the protocol's description words a flag
// differently, the comment gives that wording.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/ServerMessage.h"
#include "game/EquipmentEditor.h"
#include "game/FriendsLeague.h"
#include "game/LeagueRecord.h"
#include "game/MarqueeLeague.h"
#include "game/MatchReport.h"
#include "game/MyTeamRecord.h"
#include "game/ObjectiveRecord.h"
#include "game/PopupList.h"
#include "game/ProLeagueState.h"
#include "game/RewardBundle.h"
#include "game/RouletteData.h"
#include "game/SellData.h"
#include "game/StaffData.h"
#include "game/StoreData.h"
#include "game/TrainingData.h"
#include "game/TacticCard.h"
#include "game/TeamRecord.h"
#include "net/game/GameServices.h"

class HttpRequest;

class GameData final : public IGameSession, public IMyTeamObserver {
public:
    static constexpr int kRequestIdCount = 256;

    GameData();
    ~GameData();
    GameData(const GameData&) = delete;
    GameData& operator=(const GameData&) = delete;

    // The game data of the running game, or null. Installing one also makes it the network
    // managers' session; null removes both.
    static GameData* GetInstance();
    static void SetInstance(GameData* data);
    // The level of the installed game data's user, 0 without game data.
    static int32_t GetUserLevel();

    // Frees everything the object owns, in the order the records depend on each other.
    void Clear();

    // The user's team, the equipment editor and the selling state (owned).
    MyTeamRecord* GetMyTeam() const { return mpMyTeam.get(); }
    EquipmentEditor* GetEquipmentEditor() const { return mpEquipmentEditor.get(); }
    SellData* GetSellData() const { return mpSellData.get(); }
    // recreate: a new empty team takes the place of the old one; otherwise its players are cleared.
    void ResetMyTeam(bool recreate);
    // Items worn by the user's players plus the loose ones; players wearing one.
    int32_t CountEquipment() const;
    int32_t CountEquippedPlayers() const;
    void OnPlayerGone(const PlayerRecord* player) override;

    // The friends league once an answer made one (null before); it answers the avatar cache while
    // this game data is installed. Setting frees the previous league.
    FriendsLeague* GetFriendsLeague() const { return mpFriendsLeague.get(); }
    void SetFriendsLeague(std::unique_ptr<FriendsLeague> league);
    // The daily reward, kept for the object's life.
    DailyRewardData* GetDailyReward() const { return mpDailyReward.get(); }
    // The roulette of the last roulette answer (null before); setting frees the previous one.
    RouletteData* GetRoulette() const { return mpRoulette.get(); }
    void SetRoulette(std::unique_ptr<RouletteData> roulette) { mpRoulette = std::move(roulette); }
    // The Marquee league of the last full league answer (null before); setting frees the previous.
    MarqueeLeague* GetMarqueeLeague() const { return mpMarqueeLeague.get(); }
    void SetMarqueeLeague(std::unique_ptr<MarqueeLeague> league) { mpMarqueeLeague = std::move(league); }
    // The report of the last match, kept for the object's life.
    MatchReport* GetMatchReport() const { return mpMatchReport.get(); }
    // Pro-league states by league id. Asking for an unknown id leaves an empty entry (null);
    // entering a state replaces (and frees) the league's earlier one, null is ignored.
    ProLeagueState* FindProLeague(int32_t leagueId);
    void SetProLeagueState(int32_t leagueId, std::unique_ptr<ProLeagueState> state);
    void ClearProLeagues();
    const std::unordered_map<int32_t, std::unique_ptr<ProLeagueState>>& GetProLeagues() const { return mProLeagues; }
    // The state of the selected league, one of the map's; it is dropped when the map lets it go.
    ProLeagueState* GetProLeague() const { return mpProLeague; }
    void SetProLeague(ProLeagueState* state) { mpProLeague = state; }
    // The login answer's popups (null before); a screen asking for its popups first makes an
    // empty list.
    PopupList* GetPopupList() const { return mpPopupList.get(); }
    PopupList& EnsurePopupList();
    void SetPopupList(std::unique_ptr<PopupList> list) { mpPopupList = std::move(list); }
    TrainingData* GetTraining() const { return mpTraining.get(); }
    StaffData* GetStaff() const { return mpStaff.get(); }
    // Coming-back rewards of the answer headers, first in first out.
    void PushHookReward(std::unique_ptr<ComingBackHook> hook);
    std::unique_ptr<ComingBackHook> PopHookReward();
    size_t GetHookRewardCount() const { return mHookRewards.size(); }
    // The reward of the award in flight, or the hook reward being shown: with `copy` a copy of the
    // record is kept, otherwise the record itself (possibly none).
    void SetClaimedAward(std::unique_ptr<ComingBackHook> record, bool copy);
    void SetClaimedAward(const ComingBackHook* record);
    ComingBackHook* GetClaimedAward() const { return mpClaimedAward.get(); }

    // Objectives: the active ones of the last objectives answer in answer order, those the answer
    // headers completed, and the ids of new objectives the headers announced.
    using ObjectivePtr = std::unique_ptr<ObjectiveRecord>;
    // Appends to the active objectives; null is ignored.
    void AddObjective(ObjectivePtr objective);
    const std::vector<ObjectivePtr>& GetObjectives() const { return mObjectives; }
    const std::vector<ObjectivePtr>& GetCompletedObjectives() const { return mCompletedObjectives; }
    const std::vector<std::string>& GetNewObjectiveIds() const { return mNewObjectiveIds; }
    ObjectiveRecord* FindObjective(const char* id, bool completed) const;
    // Takes the objective out of its list and hands it over; null when it is not there.
    ObjectivePtr RemoveObjective(const char* id, bool completed);
    // Each comma-separated id (at most 44 bytes) moves its active objective to the end of the
    // completed ones; unknown ids are dropped. Answers the objectives moved, in order.
    std::vector<ObjectiveRecord*> MoveCompletedObjectives(const char* ids);
    // The first completed objective's id, or null.
    const char* GetFirstCompletedObjectiveId() const;
    bool HasCompletedObjectives() const { return !mCompletedObjectives.empty(); }
    // Active objectives with the new flag.
    int32_t CountNewObjectives() const;
    // Appends each comma-separated id (at most 44 bytes, not empty).
    void AddNewObjectiveIds(const char* ids);
    // Takes the first new objective id out and answers its index in the active objectives; -1 when
    // none is queued or it names no active objective.
    int32_t PopNewObjectiveIndex();
    // True on "HomeScreen" when the first new objective id names an active objective.
    bool HasNewObjectiveOnHome() const;
    void ClearActiveObjectives() { mObjectives.clear(); }
    // Also forgets the new objective ids.
    void ClearCompletedObjectives();

    // The game's own store (owned).
    StoreData* GetStore() const { return mpStore.get(); }
    // Free items of the answer headers, claimed first to last by the session. Null is ignored.
    void AddFreeItemAward(std::unique_ptr<FreeItemAward> award);
    FreeItemAward* GetFirstFreeItemAward() const { return mFreeItemAwards.empty() ? nullptr : mFreeItemAwards.front().get(); }
    // Destroys the first award.
    void RemoveFirstFreeItemAward();
    void ClearFreeItemAwards() { mFreeItemAwards.clear(); }
    size_t GetFreeItemAwardCount() const { return mFreeItemAwards.size(); }

    // Reward bundles waiting to be shown: queue 0 purchases, queue 1 spins and awards. Other
    // queue numbers hold nothing; null is ignored.
    static constexpr int32_t kBundleQueues = 2;
    void PushRewardBundle(std::unique_ptr<RewardBundle> bundle, int32_t queue);
    RewardBundle* GetFirstRewardBundle(int32_t queue) const;
    // The first bundle, taken out of its queue; null when none.
    std::unique_ptr<RewardBundle> PopRewardBundle(int32_t queue);
    void ClearRewardBundles(int32_t queue);
    size_t GetRewardBundleCount(int32_t queue) const;

    // The opponent being shown (owned).
    TeamRecord* GetOpponentTeam() const { return mpOpponentTeam.get(); }
    // The league chosen on the league screen, one of the constants' leagues. Kept by id and found
    // again in the constants, so a refill of the leagues never leaves it pointing at a freed record.
    LeagueRecord* GetSelectedLeague() const;
    void SetSelectedLeague(const LeagueRecord* league);

    // Pending marks, one per request id 0..255; other ids are never pending.
    void SetRequestPending(int32_t requestId, bool pending);
    bool IsRequestDone(int32_t requestId) const;
    // The premium credits this session sent and has not seen end, each with its transaction: a
    // receipt goes once at a time, and a credit that is not this session's (it ended, and another
    // took its place) is none of its business. A credit without a transaction id is its own.
    bool IsTransactionOut(const std::string& transaction) const {
        for (const auto& [request, out] : mPurchasesOut)
            if (out == transaction) return true;
        return false;
    }
    bool IsPurchaseOut(const HttpRequest* request) const { return mPurchasesOut.count(request) != 0; }
    void MarkPurchaseOut(const HttpRequest* request, const std::string& transaction) { mPurchasesOut[request] = transaction; }
    // False when the request was none of this session's.
    bool EndPurchaseOut(const HttpRequest* request) { return mPurchasesOut.erase(request) != 0; }

    // Session identity.
    void SetUserId(const char* text);
    const char* GetUserId() const override { return mUserId; }
    // Replaces the heap copy; null leaves none.
    void SetSessionKey(const char* text);
    // Empty when there is none.
    const char* GetSessionKey() const override;
    bool HasSessionKey() const { return mpSessionKey != nullptr; }
    bool IsLoggedIn() const override { return mbLoggedIn; }
    void SetLoggedIn(bool loggedIn) { mbLoggedIn = loggedIn; }

    // Experience at or above its maximum starts the next level.
    void CheckLevelUp();
    // Currency and experience changes with their telemetry; sums hold to the 32-bit range.
    void AddCoins(int32_t amount, const char* reason);
    void AddPremiumCoins(int32_t amount, const char* reason);
    void AddExperience(int32_t amount, const char* reason);
    // A Marquee match's rewards: coins and premium coins reported as "MarqueeMatch".
    void AddMatchRewards(int32_t coins, int32_t premiumCoins, int32_t matchCredits);

    // Owned tactic cards, in the order the screens list them: negative quantities in front, then
    // each card before the first counted card whose id is not below its own and whose quantity is
    // not above its own. Null is ignored.
    void AddTacticCard(std::unique_ptr<TacticCard> card);
    TacticCard* FindTacticCard(const char* inventoryId) const;
    // Destroys the card.
    void RemoveTacticCard(const char* inventoryId);
    void ClearTacticCards();
    const std::vector<std::unique_ptr<TacticCard>>& GetTacticCards() const { return ownedTactics; }

    // Server messages, shown first to last.
    void AddServerMessage(std::unique_ptr<ServerMessage> message);
    // Also keeps the answer in serverMessagesPending.
    bool HasServerMessages();
    ServerMessage* GetFirstServerMessage() const;
    ServerMessage* GetServerMessage(size_t index) const { return index < mServerMessages.size() ? mServerMessages[index].get() : nullptr; }
    void RemoveFirstServerMessage();
    void ClearServerMessages() { mServerMessages.clear(); }
    size_t GetServerMessageCount() const { return mServerMessages.size(); }

    // A change of screen keeps the old name as the previous screen.
    void SetCurrentScreen(const char* name);
    const char* GetCurrentScreen() const { return mCurrentScreen; }
    const char* GetPreviousScreen() const { return mPreviousScreen; }
    void SetRouletteSource(const char* text);
    const char* GetRouletteSource() const { return mRouletteSource; }
    const char* GetPendingTacticId() const { return mPendingTacticId; }
    // Keeps the id and answers true when the user's team has no tactic or another one; otherwise
    // (and for null) clears it and answers false.
    bool SetPendingTacticId(const char* inventoryId);
    // After a match: the assigned card loses one use; a card used up is unassigned and destroyed.
    void UseAssignedTactic();

    // The user's values.
    int32_t coins = 0;                     // "coins"
    int32_t premiumCoins = 0;              // "premiumcoins"
    int32_t matchCredits = 0;              // "matchcredits"
    int32_t matchCreditsAward = 0;         // "matchCreditsAward"
    int32_t lastCollectedMatchCredits = 0; // added by the last coach collect
    int32_t staffRatingGames = 0;          // "staffRattingGames"
    int32_t msToNextCredit = 0;            // "nextTimeMatchCreditAward" x 1000, counted down
    int32_t level = 0;                     // "level"
    int32_t experience = 0;                // "experience"
    int32_t maxExperience = 0;             // "maxexperience"
    int32_t previousExperience = 0;        // "previousexperience"
    int32_t newObjectiveCount = 0;         // listed new objectives, counted by the list native
    int32_t latticeId = 0;                 // "latticeid"
    int32_t matchTrainingPoints = 0;       // "training" of the last match answer
    int32_t unseenObjectiveCount = 0;      // new objective count
    int32_t awardAmount = 0;               // quantity of the free item being claimed
    bool newUser = false;
    bool newUserKept = false;              // "newUser" of the login answer; the screens never clear it
    int32_t levelUpRewards[4] = {};        // "New_level": coins, premium coins, match credits, training points
    int32_t lastTrainingValue = -1;        // training points ("trainingPoints" at training status 5)
    int16_t lastTrainingId = -1;           // active training id ("activeTrainingID")
    int32_t pendingRewardScreens = -1;     // received bundles, lowered by one per bundle shown
    int32_t bestTeamNation = 0;            // best-team nation filter
    int32_t collectedLosingStreakRewards = 0;  // "lstr"
    bool staffReady = false;               // the login answer's staff "state" was 2

    // Flags, in the protocol's order.
    bool manageTeamFormationsPending = false;  // formations pending
    bool manageTeamTransfersPending = false;   // transfer page pending
    bool loginPending = false;                 // login redirected
    bool startDataRequested = false;           // start data requested
    bool proLeagueLoading = false;             // pro-league opponent pending
    bool leagueTeamsPending = false;           // league teams pending
    bool marqueePending = false;               // Marquee pending
    bool claimResetPending = false;            // claim pending
    bool claimResetShown = false;              // claim popup open
    bool waitingForScreen = false;             // ready handshake
    bool newObjectivePopup = false;            // new-objective popup open
    bool completedObjectivePending = false;    // objectives-complete popup open
    bool levelUpPending = false;               // level-up pending
    bool newObjectivesKnown = true;            // objectives stale
    bool newObjectivesToAnnounce = false;      // new objectives to announce
    bool updating = false;                     // watch download
    bool popupOpen = false;                    // script popup open
    bool hudRefreshRequested = false;          // refresh HUD
    bool seasonCupsPending = false;            // season cups requested
    bool freeItemsPending = false;             // award request in flight
    bool freeItemsReceived = false;            // award received
    bool freeItemsShown = false;               // award popup shown (the second free-items flag)
    bool opponentTeamPending = false;          // opponent team pending
    bool objectiveRewardPending = false;       // objective completed
    bool historyFlag = false;                  // history events flag
    bool storeEquipmentRefreshing = false;     // store equipment refresh pending
    bool comingBackPending = false;            // hook received
    bool serverMessagesPending = false;        // server messages pending
    bool matchResultPending = false;           // HUD reward note
    bool marqueeFinishedPopup = false;         // Marquee season finished
    bool sellingEquipment = false;             // sell equipment pending
    bool remindMatchCredits = true;            // remind match credits
    bool buyInProgress = false;                // buy pending
    bool keepEquipmentEdit = false;            // equipment buy pending
    bool showDailyBonus = false;               // show daily bonus
    bool spinInProgress = false;               // roulette spinning
    bool rewardTitleOverride = false;          // award amount hidden
    // The start-up: from a login (not a re-login) until Home can be shown, the login answered and
    // the team and the constants read. Only those three hold it.
    bool startingUp = false;
    bool startupTeamRead = false;
    // Flags of the screens alone.
    bool cancelProLeagueSelect = false;
    bool userStatsRefreshDue = false;
    bool historyShown = false;

private:
    std::map<const HttpRequest*, std::string> mPurchasesOut;
    void ReportCurrency(int event, int32_t amount, const char* reason) const;

    std::unique_ptr<MyTeamRecord> mpMyTeam;
    std::unique_ptr<FriendsLeague> mpFriendsLeague;
    std::unique_ptr<RouletteData> mpRoulette;
    std::unique_ptr<MarqueeLeague> mpMarqueeLeague;
    std::unique_ptr<MatchReport> mpMatchReport;
    std::unordered_map<int32_t, std::unique_ptr<ProLeagueState>> mProLeagues;
    ProLeagueState* mpProLeague = nullptr;
    std::unique_ptr<TrainingData> mpTraining;
    std::unique_ptr<StaffData> mpStaff;
    std::vector<std::unique_ptr<ComingBackHook>> mHookRewards;
    std::unique_ptr<ComingBackHook> mpClaimedAward;
    std::unique_ptr<TeamRecord> mpOpponentTeam;
    std::unique_ptr<EquipmentEditor> mpEquipmentEditor;
    std::unique_ptr<StoreData> mpStore;
    std::vector<std::unique_ptr<FreeItemAward>> mFreeItemAwards;
    std::vector<std::unique_ptr<RewardBundle>> mRewardBundles[kBundleQueues];
    std::unique_ptr<DailyRewardData> mpDailyReward;
    std::unique_ptr<SellData> mpSellData;
    std::unique_ptr<PopupList> mpPopupList;
    int32_t mSelectedLeagueId = 0;
    bool mbLeagueSelected = false;
    std::vector<std::unique_ptr<TacticCard>> ownedTactics;
    std::vector<ObjectivePtr> mObjectives;
    std::vector<ObjectivePtr> mCompletedObjectives;
    std::vector<std::string> mNewObjectiveIds;
    std::vector<std::unique_ptr<ServerMessage>> mServerMessages;
    char mUserId[48] = {};                       // "tq_uid"
    std::unique_ptr<char[]> mpSessionKey;        // "tq_session_key"
    bool mbLoggedIn = false;
    bool mPending[kRequestIdCount] = {};
    char mCurrentScreen[128] = {};
    char mPreviousScreen[128] = {};
    char mRouletteSource[128] = {};
    char mPendingTacticId[48] = {};
};
