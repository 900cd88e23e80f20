/*
 * Keeps the state of the user's game: currencies and level, objectives, tactic cards, reward
 * queues, server messages and the team. Records are handed over as owning pointers, and the
 * lookups lend raw pointers that end with the record. Where another record points at something
 * about to be destroyed, such as the assigned tactic or the current pro league, that pointer is
 * dropped first. The installed instance is also published through GameServices with its friends
 * league, and changes of coins, premium coins and experience are reported to the app glue.
 */
#include "game/GameData.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "game/GameConstants.h"
#include "game/GameSession.h"
#include "game/GameText.h"
#include "game/IAppGlue.h"

namespace {

GameData* gGameData = nullptr;

// Telemetry events and key types of the currency changes.
constexpr int kEventCoins = 40011;
constexpr int kEventPremiumCoins = 40012;
constexpr int kEventExperience = 70008;
constexpr int kEventExperienceLevel = 70009;
constexpr int kKeyAmount = 14;
constexpr int kKeyReason = 15;
constexpr int kKeyLevel = 21;
constexpr int kEventTacticUsedUp = 1453;

// The key is overwritten up to its terminator before the memory is released; explicit_bzero is
// used because a plain memset just before a free may be optimized away.
void FreeSessionKey(std::unique_ptr<char[]>& key) {
    if (key) explicit_bzero(key.get(), strlen(key.get()));
    key.reset();
}

}  // namespace

GameData::GameData()
    : mpMyTeam(std::make_unique<MyTeamRecord>()),
      mpTraining(std::make_unique<TrainingData>()),
      mpStaff(std::make_unique<StaffData>()),
      mpOpponentTeam(std::make_unique<TeamRecord>()),
      mpEquipmentEditor(std::make_unique<EquipmentEditor>()),
      mpStore(std::make_unique<StoreData>()),
      mpDailyReward(std::make_unique<DailyRewardData>()),
      mpSellData(std::make_unique<SellData>()) {
    // The observer belongs to the team record, not to this object's pointer to it, so ResetMyTeam
    // has to set it again on the team it creates.
    mpMyTeam->SetObserver(this);
    mpMatchReport = std::make_unique<MatchReport>();
    // A new game is a new user's: the session forgets the previous one's play record.
    if (GameSession* session = GameSession::Peek()) session->ResetPlayRecord();
}

// Clear runs while this object is still installed, so its SetFriendsLeague(nullptr) also takes the
// league out of GameServices. The instance pointer is cleared only if it still points here, which
// leaves a newer game data installed.
GameData::~GameData() {
    Clear();
    if (gGameData == this) SetInstance(nullptr);
}

GameData* GameData::GetInstance() { return gGameData; }

// The session and the friends league are switched together, so GameServices does not pair one
// game's session with another's league.
void GameData::SetInstance(GameData* data) {
    gGameData = data;
    GameServices::SetSession(data);
    GameServices::SetFriendsLeague(data ? data->mpFriendsLeague.get() : nullptr);
}

// A game data that is not installed only stores the league; SetInstance publishes it later.
void GameData::SetFriendsLeague(std::unique_ptr<FriendsLeague> league) {
    mpFriendsLeague = std::move(league);
    if (gGameData == this) GameServices::SetFriendsLeague(mpFriendsLeague.get());
}

PopupList& GameData::EnsurePopupList() {
    if (!mpPopupList) mpPopupList = std::make_unique<PopupList>();
    return *mpPopupList;
}

int32_t GameData::GetUserLevel() { return gGameData ? gGameData->level : 0; }

// Order matters at the start: the tactic cards go while the team still exists, so that its tactic
// pointer can be reset. The records made by the constructor are left null, not made anew, which is
// why other methods check mpMyTeam before using it. Plain values such as coins and level keep
// their contents.
void GameData::Clear() {
    ClearActiveObjectives();
    ClearCompletedObjectives();
    ClearTacticCards();
    ClearFreeItemAwards();
    ClearServerMessages();
    ClearProLeagues();
    for (int32_t queue = 0; queue < kBundleQueues; ++queue) ClearRewardBundles(queue);
    mHookRewards.clear();
    mpMatchReport.reset();
    mpStore.reset();
    mpOpponentTeam.reset();
    if (mpMyTeam) mpMyTeam->ClearPlayers();
    mpMyTeam.reset();
    SetFriendsLeague(nullptr);
    mpRoulette.reset();
    mpMarqueeLeague.reset();
    mbLeagueSelected = false;
    FreeSessionKey(mpSessionKey);
    mpDailyReward.reset();
    mpSellData.reset();
    mpStaff.reset();
    mpEquipmentEditor.reset();
    mpTraining.reset();
    mpClaimedAward.reset();
    mpPopupList.reset();
    mFreeItemAwards.shrink_to_fit();
    mHookRewards.shrink_to_fit();
    ownedTactics.shrink_to_fit();
    mServerMessages.shrink_to_fit();
    mObjectives.shrink_to_fit();
    mCompletedObjectives.shrink_to_fit();
    mNewObjectiveIds.shrink_to_fit();
}

namespace {

constexpr size_t kObjectiveIdLimit = 44;

// A null id matches no objective, so the searches built on this need no check of their own.
bool SameId(const ObjectiveRecord& objective, const char* id) { return id && strcmp(objective.GetId(), id) == 0; }

}  // namespace

void GameData::AddObjective(ObjectivePtr objective) {
    if (objective) mObjectives.push_back(std::move(objective));
}

ObjectiveRecord* GameData::FindObjective(const char* id, bool completed) const {
    for (const ObjectivePtr& objective : completed ? mCompletedObjectives : mObjectives) {
        if (SameId(*objective, id)) return objective.get();
    }
    return nullptr;
}

GameData::ObjectivePtr GameData::RemoveObjective(const char* id, bool completed) {
    std::vector<ObjectivePtr>& list = completed ? mCompletedObjectives : mObjectives;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (!SameId(**it, id)) continue;
        // Ownership is taken out before the erase, which then destroys only an empty pointer.
        ObjectivePtr objective = std::move(*it);
        list.erase(it);
        return objective;
    }
    return nullptr;
}

// Moves the objectives in the order of the ids and skips ids that are not active. The returned
// pointers are not owned; they outlast growth of the completed list because only the owning
// pointers move, but end when the objective is removed or the list is cleared.
std::vector<ObjectiveRecord*> GameData::MoveCompletedObjectives(const char* ids) {
    std::vector<ObjectiveRecord*> moved;
    for (const std::string& id : GameText::Split(ids, ',', kObjectiveIdLimit)) {
        ObjectivePtr objective = RemoveObjective(id.c_str(), false);
        if (!objective) continue;
        moved.push_back(objective.get());
        mCompletedObjectives.push_back(std::move(objective));
    }
    return moved;
}

const char* GameData::GetFirstCompletedObjectiveId() const {
    return mCompletedObjectives.empty() ? nullptr : mCompletedObjectives.front()->GetId();
}

int32_t GameData::CountNewObjectives() const {
    int32_t count = 0;
    for (const ObjectivePtr& objective : mObjectives) count += objective->isNew ? 1 : 0;
    return count;
}

// Ids are queued without checking that such an objective exists; PopNewObjectiveIndex resolves
// them when they are taken.
void GameData::AddNewObjectiveIds(const char* ids) {
    for (std::string& id : GameText::Split(ids, ',', kObjectiveIdLimit)) {
        if (!id.empty()) mNewObjectiveIds.push_back(std::move(id));
    }
}

// The id is used up even when nothing matches, so -1 means either an empty queue or an objective
// that is not active. With ids q7 and q2 queued and objectives q1 and q2 active, the first call
// gives -1 and the second gives 1. The index is valid only until the active list changes.
int32_t GameData::PopNewObjectiveIndex() {
    if (mNewObjectiveIds.empty()) return -1;
    const std::string id = std::move(mNewObjectiveIds.front());
    mNewObjectiveIds.erase(mNewObjectiveIds.begin());
    for (size_t i = 0; i < mObjectives.size(); ++i) {
        if (SameId(*mObjectives[i], id.c_str())) return int32_t(i);
    }
    return -1;
}

// Only the front id counts: while it names no active objective the answer is false, even if a
// later one would match. PopNewObjectiveIndex moves past it.
bool GameData::HasNewObjectiveOnHome() const {
    return strcmp(mCurrentScreen, "HomeScreen") == 0 && !mNewObjectiveIds.empty() &&
           FindObjective(mNewObjectiveIds.front().c_str(), false) != nullptr;
}

void GameData::ClearCompletedObjectives() {
    mCompletedObjectives.clear();
    mNewObjectiveIds.clear();
}

ProLeagueState* GameData::FindProLeague(int32_t leagueId) { return mProLeagues[leagueId].get(); }

void GameData::SetProLeagueState(int32_t leagueId, std::unique_ptr<ProLeagueState> state) {
    if (!state) return;
    std::unique_ptr<ProLeagueState>& slot = mProLeagues[leagueId];
    // Replacing the slot destroys the old state, so the current-league pointer must not keep
    // pointing at it. The caller has to select the new state again.
    if (slot.get() == mpProLeague) mpProLeague = nullptr;
    slot = std::move(state);
}

void GameData::ClearProLeagues() {
    mpProLeague = nullptr;
    mProLeagues.clear();
}

// The league is looked up on each call instead of being kept as a pointer, so the selection
// survives the constants replacing their leagues.
LeagueRecord* GameData::GetSelectedLeague() const {
    const GameConstants* constants = GameConstants::GetInstance();
    return constants && mbLeagueSelected ? constants->FindLeague(mSelectedLeagueId) : nullptr;
}

void GameData::SetSelectedLeague(const LeagueRecord* league) {
    // A separate flag records the selection, so 0 is not reserved and may be a real league id.
    mbLeagueSelected = league != nullptr;
    mSelectedLeagueId = league ? league->GetId() : 0;
}

void GameData::SetRequestPending(int32_t requestId, bool pending) {
    if (requestId < 0 || requestId >= kRequestIdCount) return;
    mPending[requestId] = pending;
}

bool GameData::IsRequestDone(int32_t requestId) const {
    // An id outside the table counts as done, matching SetRequestPending, which ignores it; a
    // caller waiting on such an id is not held up.
    if (requestId < 0 || requestId >= kRequestIdCount) return true;
    return !mPending[requestId];
}

void GameData::SetUserId(const char* text) { GameText::Copy(mUserId, text); }

void GameData::SetSessionKey(const char* text) {
    // The old key is wiped before the text is read, so the text must not point into the stored
    // key, for example by coming from GetSessionKey.
    FreeSessionKey(mpSessionKey);
    if (!text) return;
    const size_t length = strlen(text);
    mpSessionKey = std::make_unique<char[]>(length + 1);
    memcpy(mpSessionKey.get(), text, length + 1);
}

const char* GameData::GetSessionKey() const { return mpSessionKey ? mpSessionKey.get() : ""; }

// Grants at most one level per call and drops the surplus: 130 experience against a maximum of 100
// becomes 0 at the next level. AddExperience does not call this, and maxExperience is left for the
// caller to update.
void GameData::CheckLevelUp() {
    if (experience < maxExperience) return;
    experience = 0;
    level = GameText::AddSaturated(level, 1);
}

void GameData::ReportCurrency(int event, int32_t amount, const char* reason) const {
    // The longest int32 text, "-2147483648", takes 11 characters and a terminator, so 16 bytes are
    // enough.
    char text[16];
    snprintf(text, sizeof text, "%d", int(amount));
    GetAppGlue().AppTrackEvent(event, kKeyAmount, text, kKeyReason, reason ? reason : "");
}

void GameData::AddCoins(int32_t amount, const char* reason) {
    coins = GameText::AddSaturated(coins, amount);
    // The event carries the amount asked for, even where saturation made the balance change by
    // less.
    ReportCurrency(kEventCoins, amount, reason);
}

void GameData::AddPremiumCoins(int32_t amount, const char* reason) {
    premiumCoins = GameText::AddSaturated(premiumCoins, amount);
    ReportCurrency(kEventPremiumCoins, amount, reason);
}

void GameData::AddExperience(int32_t amount, const char* reason) {
    experience = GameText::AddSaturated(experience, amount);
    ReportCurrency(kEventExperience, amount, reason);
    char levelText[16];
    // Reports the level as it stands now, before any later CheckLevelUp raises it.
    snprintf(levelText, sizeof levelText, "%d", int(level));
    GetAppGlue().AppTrackEvent(kEventExperienceLevel, kKeyReason, reason ? reason : "", kKeyLevel, levelText);
}

void GameData::AddMatchRewards(int32_t coinsWon, int32_t premiumCoinsWon, int32_t matchCreditsWon) {
    AddCoins(coinsWon, "MarqueeMatch");
    AddPremiumCoins(premiumCoinsWon, "MarqueeMatch");
    // Match credits are added without a telemetry event, unlike the two currencies above.
    matchCredits = GameText::AddSaturated(matchCredits, matchCreditsWon);
}

void GameData::AddTacticCard(std::unique_ptr<TacticCard> card) {
    if (!card) return;
    // Cards with a negative quantity go to the front, the latest first; the search below passes
    // over them because it wants a quantity of at least 1.
    if (card->mQuantity < 0) {
        ownedTactics.insert(ownedTactics.begin(), std::move(card));
        return;
    }
    auto position = ownedTactics.begin();
    for (; position != ownedTactics.end(); ++position) {
        const TacticCard& existing = **position;
        // All three conditions must hold for the new card to go in front. With id 5 quantity 3 and
        // id 7 quantity 1 owned, a new id 6 quantity 2 passes the first, whose id is lower, and
        // lands before the second. If nothing fits, it goes last.
        if (existing.mQuantity >= 1 && existing.mId >= card->mId && existing.mQuantity <= card->mQuantity) break;
    }
    ownedTactics.insert(position, std::move(card));
}

TacticCard* GameData::FindTacticCard(const char* inventoryId) const {
    if (!inventoryId) return nullptr;
    for (const auto& card : ownedTactics) {
        if (strcmp(card->GetInventoryId(), inventoryId) == 0) return card.get();
    }
    return nullptr;
}

void GameData::RemoveTacticCard(const char* inventoryId) {
    if (!inventoryId) return;
    for (auto it = ownedTactics.begin(); it != ownedTactics.end(); ++it) {
        if (strcmp((*it)->GetInventoryId(), inventoryId) == 0) {
            // The team holds a raw pointer to its tactic, which would dangle after the erase.
            if (mpMyTeam && mpMyTeam->GetTactic() == it->get()) mpMyTeam->SetTactic(nullptr);
            ownedTactics.erase(it);
            return;
        }
    }
}

void GameData::ClearTacticCards() {
    if (mpMyTeam) mpMyTeam->SetTactic(nullptr);
    ownedTactics.clear();
}

void GameData::AddFreeItemAward(std::unique_ptr<FreeItemAward> award) {
    if (award) mFreeItemAwards.push_back(std::move(award));
}

void GameData::RemoveFirstFreeItemAward() {
    if (!mFreeItemAwards.empty()) mFreeItemAwards.erase(mFreeItemAwards.begin());
}

// The bundle is owned by the parameter, so one pushed to a queue out of range is destroyed on
// return.
void GameData::PushRewardBundle(std::unique_ptr<RewardBundle> bundle, int32_t queue) {
    if (bundle && queue >= 0 && queue < kBundleQueues) mRewardBundles[queue].push_back(std::move(bundle));
}

RewardBundle* GameData::GetFirstRewardBundle(int32_t queue) const {
    if (queue < 0 || queue >= kBundleQueues || mRewardBundles[queue].empty()) return nullptr;
    return mRewardBundles[queue].front().get();
}

std::unique_ptr<RewardBundle> GameData::PopRewardBundle(int32_t queue) {
    // This one check covers both a queue number out of range and an empty queue.
    if (!GetFirstRewardBundle(queue)) return nullptr;
    std::unique_ptr<RewardBundle> first = std::move(mRewardBundles[queue].front());
    mRewardBundles[queue].erase(mRewardBundles[queue].begin());
    return first;
}

void GameData::ClearRewardBundles(int32_t queue) {
    if (queue >= 0 && queue < kBundleQueues) {
        mRewardBundles[queue].clear();
        mRewardBundles[queue].shrink_to_fit();
    }
}

size_t GameData::GetRewardBundleCount(int32_t queue) const {
    return queue >= 0 && queue < kBundleQueues ? mRewardBundles[queue].size() : 0;
}

void GameData::PushHookReward(std::unique_ptr<ComingBackHook> hook) {
    if (hook) mHookRewards.push_back(std::move(hook));
}

std::unique_ptr<ComingBackHook> GameData::PopHookReward() {
    if (mHookRewards.empty()) return nullptr;
    std::unique_ptr<ComingBackHook> first = std::move(mHookRewards.front());
    mHookRewards.erase(mHookRewards.begin());
    return first;
}

// With `copy` the stored award is a new object and the one passed in is destroyed on return, so
// pointers to it do not carry over. Without it the same object is kept. A null record clears the
// award either way.
void GameData::SetClaimedAward(std::unique_ptr<ComingBackHook> record, bool copy) {
    if (copy && record) {
        mpClaimedAward = std::make_unique<ComingBackHook>(*record);
        return;
    }
    mpClaimedAward = std::move(record);
}

void GameData::SetClaimedAward(const ComingBackHook* record) {
    // The copy is made before the old award is released, so passing the current award itself
    // works.
    mpClaimedAward = record ? std::make_unique<ComingBackHook>(*record) : nullptr;
}

// Without `recreate` the same team record stays, emptied of players, and pointers to it remain
// valid. With it they end here. After Clear there is no team and this does nothing, so it cannot
// bring one back.
void GameData::ResetMyTeam(bool recreate) {
    if (!mpMyTeam) return;
    mpMyTeam->ClearPlayers();
    if (!recreate) return;
    mpMyTeam = std::make_unique<MyTeamRecord>();
    mpMyTeam->SetObserver(this);
}

// The equipment editor and the sale data are told to forget the player, so neither keeps a pointer
// to one that is gone. Either may already be null during Clear.
void GameData::OnPlayerGone(const PlayerRecord* player) {
    if (mpEquipmentEditor) mpEquipmentEditor->ForgetPlayer(player);
    if (mpSellData) mpSellData->ForgetPlayer(player);
}

int32_t GameData::CountEquipment() const {
    if (!mpMyTeam) return 0;
    return CountEquippedPlayers() + int32_t(mpMyTeam->GetEquipmentInventory().size());
}

int32_t GameData::CountEquippedPlayers() const {
    if (!mpMyTeam) return 0;
    int32_t count = 0;
    for (const auto& [id, player] : mpMyTeam->GetPlayerMap()) count += player->GetEquipment() ? 1 : 0;
    return count;
}

// Returns true only when the id differs from the assigned tactic. With "a" assigned, "b" is stored
// as pending, while "a" or null empties the pending id and returns false. With nothing assigned,
// any id that is not null is stored.
bool GameData::SetPendingTacticId(const char* inventoryId) {
    const TacticCard* assigned = mpMyTeam ? mpMyTeam->GetTactic() : nullptr;
    if (inventoryId && (!assigned || strcmp(assigned->GetInventoryId(), inventoryId) != 0)) {
        GameText::Copy(mPendingTacticId, inventoryId);
        return true;
    }
    mPendingTacticId[0] = '\0';
    return false;
}

void GameData::UseAssignedTactic() {
    TacticCard* card = mpMyTeam ? mpMyTeam->GetTactic() : nullptr;
    if (!card) return;
    const int32_t before = card->mQuantity;
    card->mQuantity = GameText::AddSaturated(card->mQuantity, -1);
    // A quantity of 3 becomes 2 and ends here. A quantity of 1 becomes 0, so the event is sent and
    // the card removed.
    if (before > 1) return;
    char levelText[16];
    snprintf(levelText, sizeof levelText, "%d", int(level));
    GetAppGlue().AppTrackEvent(kEventTacticUsedUp, kKeyReason, card->GetName(), kKeyLevel, levelText);
    if (card->mQuantity != 0) return;
    mpMyTeam->SetTactic(nullptr);
    // The id is copied because the removal destroys the card that supplies it.
    const std::string inventoryId = card->GetInventoryId();
    RemoveTacticCard(inventoryId.c_str());
}

void GameData::AddServerMessage(std::unique_ptr<ServerMessage> message) {
    if (message) mServerMessages.push_back(std::move(message));
}

bool GameData::HasServerMessages() {
    // The public flag is refreshed only here; adding or removing messages leaves it as it was
    // until the next call.
    serverMessagesPending = !mServerMessages.empty();
    return serverMessagesPending;
}

ServerMessage* GameData::GetFirstServerMessage() const {
    return mServerMessages.empty() ? nullptr : mServerMessages.front().get();
}

void GameData::RemoveFirstServerMessage() {
    if (!mServerMessages.empty()) mServerMessages.erase(mServerMessages.begin());
}

void GameData::SetCurrentScreen(const char* name) {
    // Compared as it will be stored, so a name longer than the field counts as the same screen.
    char stored[sizeof mCurrentScreen];
    GameText::Copy(stored, name);
    if (strcmp(mCurrentScreen, stored) == 0) return;
    // The current name is saved before it is overwritten, and the early return above keeps a
    // repeated name from replacing the previous screen: Home, Store, Store still leaves Home as
    // previous. The copy takes the size of the previous field, so the two fields must stay equally
    // large.
    memcpy(mPreviousScreen, mCurrentScreen, sizeof mPreviousScreen);
    memcpy(mCurrentScreen, stored, sizeof mCurrentScreen);
}

void GameData::SetRouletteSource(const char* text) { GameText::Copy(mRouletteSource, text); }
