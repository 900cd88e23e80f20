/*
 * Keeps the friends' two-leg ties and derives from them the status of a tie, the ranking and the
 * losing-streak reward. The friends map owns the records, while the ranking and the selection are
 * raw pointers into it, so a removal has to clear those first. A status is stored, not worked out
 * when asked: after a leg or the collected flag changes, UpdateStatus must run before pending
 * actions or lost ties are counted. A new social list is applied by clearing the presence marks,
 * marking or adding each listed friend, then removing the absent ones.
 */
#include "game/FriendsLeague.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "framework/locale/Localization.h"
#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameText.h"
#include "game/IAppGlue.h"
#include "game/LeagueRecord.h"
#include "game/ResponseParser.h"

namespace {

constexpr int kEventFriendChallenge = 1716;
constexpr int kKeyReason = 15;
constexpr const char* kWinTexts[] = {"izmv_win_win",      "izmv_win_good_win",  "izmv_win_great_win",
                                     "izmv_win_mem_win",  "izmv_win_legen_win", "izmv_win_epic_win"};

}  // namespace

void MatchScore::SetWinGrade(int32_t grade) {
    if (grade >= -1 && grade <= 5) mWinGrade = grade;
}

const char* MatchScore::WinGradeTextId(int32_t grade) { return grade >= 0 && grade <= 5 ? kWinTexts[grade] : nullptr; }

// The grade is looked at before the goals, so draw and loss are reached with grade -1, and a new
// score starts at grade 0. With grade -1, goals of 1:1 give the draw text and 0:2 the loss text.
void MatchScore::UpdateResultText() {
    const char* id = WinGradeTextId(mWinGrade);
    if (!id && mGoalsScored == mGoalsReceived) id = "izmv_win_draw";
    if (!id && mGoalsReceived > mGoalsScored) id = "izmv_win_lose";
    if (!id) return;
    GameText::Copy(mResultText, Localization::Instance()->GetString(id));
}

// Both legs exist from the start, and the leg setters turn null into a fresh score, so
// UpdateStatus can read them without a null check.
FriendRecord::FriendRecord() : mpHome(std::make_unique<MatchScore>()), mpAway(std::make_unique<MatchScore>()) {}

void FriendRecord::SetSocialId(const char* text) { GameText::Copy(mSocialId, text); }
void FriendRecord::SetName(const char* text) { GameText::Copy(mName, text); }

void FriendRecord::SetAvatar(const char* url, int32_t version) {
    GameText::Copy(mAvatarUrl, url);
    if (url) mAvatarVersion = version;
}

void FriendRecord::SetHomeResult(std::unique_ptr<MatchScore> score) {
    mpHome = score ? std::move(score) : std::make_unique<MatchScore>();
}

void FriendRecord::SetAwayResult(std::unique_ptr<MatchScore> score) {
    mpAway = score ? std::move(score) : std::make_unique<MatchScore>();
}

void FriendRecord::UpdateStatus() {
    // A leg counts as played once its received goals are no longer -1; the scored goals are not
    // asked.
    const bool home = mpHome->GetGoalsReceived() != -1;
    const bool away = mpAway->GetGoalsReceived() != -1;
    if (!home && !away) {
        mStatus = kChallenge;
        return;
    }
    if (!home) {
        mStatus = kRespond;
        return;
    }
    if (!away) {
        mStatus = kWaiting;
        return;
    }
    const int32_t scored = mpHome->GetGoalsScored() + mpAway->GetGoalsScored();
    const int32_t received = mpHome->GetGoalsReceived() + mpAway->GetGoalsReceived();
    bool won;
    if (scored != received) {
        won = scored > received;
    } else if (mpAway->GetGoalsScored() != mpHome->GetGoalsReceived()) {
        // Level aggregate: the user's goals in the away leg against the friend's goals in the home
        // leg. Home 2:1 and away 0:1 make 2:2, then 0 against 1, so the tie is lost.
        won = mpAway->GetGoalsScored() > mpHome->GetGoalsReceived();
    } else {
        mStatus = kLevel;
        return;
    }
    mStatus = won ? (mbRewardCollected ? kCollected : kWon) : kLost;
}

void FriendsLeague::SetSecondsToReset(int32_t seconds) {
    mResetMs = ResponseParser::SecondsToMs(seconds);
    // Split from the seconds, not from the held milliseconds: 3725 gives 1 hour, 2 minutes, 5
    // seconds. Tick later splits the milliseconds instead.
    mResetHours = seconds / 3600;
    mResetMinutes = (seconds % 3600) / 60;
    mResetSeconds = seconds % 60;
}

void FriendsLeague::Tick(int32_t ms) {
    // INT32_MIN has no positive counterpart in 32 bits, so negating it would overflow; the largest
    // value stands in.
    mResetMs = GameText::AddSaturated(mResetMs, ms == INT32_MIN ? INT32_MAX : -ms);
    mResetHours = mResetMs / 3600000;
    const int32_t seconds = (mResetMs % 3600000) / 1000;
    mResetMinutes = seconds / 60;
    mResetSeconds = seconds % 60;
}

LeagueRecord* FriendsLeague::GetLeague() const {
    const GameConstants* constants = GameConstants::GetInstance();
    return constants && mbHasLeague ? constants->FindLeague(mLeagueId) : nullptr;
}

void FriendsLeague::SetLeague(const LeagueRecord* league) {
    // The flag tells a league whose id is 0 from no league at all.
    mbHasLeague = league != nullptr;
    mLeagueId = league ? league->GetId() : 0;
}

FriendRecord* FriendsLeague::FindFriend(const char* socialId) const {
    if (!socialId) return nullptr;
    const auto found = mFriends.find(socialId);
    return found == mFriends.end() ? nullptr : found->second.get();
}

FriendRecord* FriendsLeague::AddOrMarkFriend(const char* socialId) {
    if (!socialId) return nullptr;
    char key[32];
    GameText::Copy(key, socialId);  // kept as the record keeps it
    if (FriendRecord* known = FindFriend(key)) {
        known->SetPresent(true);
        return known;
    }
    auto record = std::make_unique<FriendRecord>();
    record->SetSocialId(key);
    // Taken before the move empties the unique_ptr. The record stays at its heap address when the
    // map grows, so the pointer holds until the friend is removed. A new record starts out present
    // and needs no mark.
    FriendRecord* added = record.get();
    mFriends.emplace(key, std::move(record));
    mbNeedsRefresh = true;
    return added;
}

void FriendsLeague::ClearPresenceMarks() {
    for (auto& [id, record] : mFriends) record->SetPresent(false);
}

void FriendsLeague::RemoveAbsentFriends() {
    // Every friend, ranked or not yet, so none without the mark stays behind.
    for (auto it = mFriends.begin(); it != mFriends.end();) {
        if (it->second->IsPresent()) {
            ++it;
            continue;
        }
        FriendRecord* gone = it->second.get();
        // The ranking and the selection must let go of the record before the erase below frees it.
        std::erase(mRanking, gone);
        if (mpSelected == gone) mpSelected = nullptr;
        it = mFriends.erase(it);
        mbNeedsRefresh = true;
    }
}

void FriendsLeague::RebuildRanking() {
    mRanking.clear();
    for (auto& [id, record] : mFriends) InsertRanked(record.get());
}

void FriendsLeague::InsertRanked(FriendRecord* friendRecord) {
    if (!friendRecord) return;
    // Taking out an older entry first keeps a friend in the list once, even when inserted again
    // after a rating change.
    std::erase(mRanking, friendRecord);
    const TeamRecord* team = friendRecord->GetTeam();
    if (!team) {
        mRanking.push_back(friendRecord);
        return;
    }
    // Finds the first strictly lower rating, so equals keep their order of insertion: a new 70
    // among 90, 70, 50 goes in front of the 50. Ranked friends without a team are passed over.
    const auto at = std::find_if(mRanking.begin(), mRanking.end(), [&](const FriendRecord* ranked) {
        return ranked->GetTeam() && ranked->GetTeam()->GetRating() < team->GetRating();
    });
    mRanking.insert(at, friendRecord);
}

bool FriendsLeague::HasPendingActions() const {
    if (mFriends.empty()) return true;
    for (const auto& [id, record] : mFriends) {
        const int32_t status = record->GetStatus();
        if (status == FriendRecord::kChallenge || status == FriendRecord::kRespond || status == FriendRecord::kWon)
            return true;
    }
    return false;
}

bool FriendsLeague::ComputeLosingStreak() {
    const GameConstants* constants = GameConstants::GetInstance();
    const GameData* data = GameData::GetInstance();
    const int32_t perReward = constants ? constants->GetLosingStreakSize() : 0;
    if (perReward <= 0 || !data) return false;  // no size: no reward
    int32_t lost = 0;
    for (const auto& [id, record] : mFriends) lost += record->GetStatus() == FriendRecord::kLost ? 1 : 0;
    // Whole rewards only: with a size of 3, seven lost ties earn 2, and with 1 collected the
    // streak becomes 1. When nothing new is earned, mLosingStreak keeps its earlier value.
    const int32_t earned = lost / perReward;
    if (earned <= data->collectedLosingStreakRewards) return false;
    mLosingStreak = earned - data->collectedLosingStreakRewards;
    return true;
}

void FriendsLeague::CollectSelectedReward() {
    if (!mpSelected) return;
    mpSelected->SetRewardCollected(true);
    // Turns kWon into kCollected; without this call HasPendingActions would still see a won tie.
    mpSelected->UpdateStatus();
}

void FriendsLeague::RecordSelectedResult(int16_t scored, int16_t received) {
    if (!mpSelected) return;
    mpSelected->GetHomeResult()->SetGoals(scored, received);
    mpSelected->UpdateStatus();
    mpSelected->GetHomeResult()->UpdateResultText();
    const int32_t status = mpSelected->GetStatus();
    // Waiting means the friend has yet to play, so the user opened the tie; a decided or level tie
    // means the user answered.
    if (status == FriendRecord::kWaiting) {
        GetAppGlue().AppTrackEvent1(kEventFriendChallenge, kKeyReason, "sends challenge");
    } else if (status == FriendRecord::kWon || status == FriendRecord::kLost || status == FriendRecord::kLevel) {
        GetAppGlue().AppTrackEvent1(kEventFriendChallenge, kKeyReason, "responds challenge");
    }
}

const char* FriendsLeague::FindFriendAvatarUrl(const char* key) const {
    const FriendRecord* record = FindFriend(key);
    // Points into the record's own buffer, so it is good only while the friend stays in the map.
    return record ? record->GetAvatarUrl() : nullptr;
}

int32_t FriendsLeague::CountFriendsFromLevel(int32_t level) const {
    int32_t count = 0;
    for (const auto& entry : mFriends) {
        if (entry.second->GetFriendLevel() >= level) ++count;
    }
    return count;
}
