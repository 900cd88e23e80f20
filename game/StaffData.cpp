/*
 * Runs the working cycle of hired staff: start, countdown, collect. StaffData owns the members
 * through unique_ptr lists, while its active pointers only refer into those lists and last until
 * ClearLists. After a list load FindActiveStaff picks the active members; StartRequested sets the
 * requested one to work, Tick counts it down to ready, and ApplyCollect either sets a new
 * countdown or pays out the yield. The requested id, collect time and collect text have to be
 * stored before the calls that read them. A collected coach or investor goes idle, but a trainer
 * goes into use and becomes idle after its last UseOnce.
 */
#include "game/StaffData.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "game/GameData.h"
#include "game/GameSession.h"
#include "game/GameText.h"
#include "game/IAppGlue.h"
#include "game/ResponseParser.h"

namespace {

constexpr int kEventStaffStarted = 1499;
constexpr int kEventStaffCollected = 1500;
constexpr int kKeyReason = 15;
constexpr int kKeyLevel = 21;

// Sends the kind and id as one text, such as "Coach 12", and the user's level, or "0" when there
// is no GameData. Both strings are named locals so that their c_str() pointers outlive the call.
void ReportStaff(int event, const char* kind, const StaffMember& member) {
    const std::string what = std::string(kind) + " " + member.GetId();
    const GameData* data = GameData::GetInstance();
    const std::string level = std::to_string(data ? data->level : 0);
    GetAppGlue().AppTrackEvent(event, kKeyReason, what.c_str(), kKeyLevel, level.c_str());
}

// Whole hours, then the minutes of the remainder, then the seconds: 5025 gives 1 hour, 1425
// seconds remaining make 23 minutes, and 45 seconds are left.
void Split(int32_t seconds, int32_t& hours, int32_t& minutes, int32_t& secs) {
    hours = seconds / 3600;
    minutes = (seconds % 3600) / 60;
    secs = seconds % 60;
}

// The first member with this number, or null. The list keeps ownership, so the pointer is good
// only until the list is cleared.
template <typename Member>
Member* FindIn(const std::vector<std::unique_ptr<Member>>& list, int32_t numericId) {
    for (const auto& member : list) {
        if (member->GetNumericId() == numericId) return member.get();
    }
    return nullptr;
}

// The same search by id text, which has to match exactly, so "07" does not find "7". The id must
// not be null, as strcmp reads it.
template <typename Member>
Member* FindIn(const std::vector<std::unique_ptr<Member>>& list, const char* id) {
    for (const auto& member : list) {
        if (strcmp(member->GetId(), id) == 0) return member.get();
    }
    return nullptr;
}

// Pointer and state are set together: with no active member the state is reset to 0 as well, so no
// state of a former list stays behind.
template <typename Member>
Member* FirstActive(const std::vector<std::unique_ptr<Member>>& list, int32_t& state) {
    for (const auto& member : list) {
        if (member->GetState() != StaffMember::kIdle) {
            state = member->GetState();
            return member.get();
        }
    }
    state = 0;
    return nullptr;
}

}  // namespace

void StaffMember::SetId(const char* text) {
    GameText::Copy(mId, text);
    // Parsed from the stored copy rather than from the argument, so the number belongs to the text
    // that GetId returns.
    mNumericId = GameText::ToInt32(mId);
}

void StaffMember::SetName(const char* text) { GameText::Copy(mName, text); }
void StaffMember::SetText(const char* text) { GameText::Copy(mText, text); }

void StaffMember::SetActiveTime(int32_t seconds) {
    mActiveTime = seconds;
    Split(seconds, mActiveHours, mActiveMinutes, mActiveSeconds);
}

void StaffMember::SetCollectTime(int32_t seconds) {
    mCollectMs = ResponseParser::SecondsToMs(seconds);
    Split(seconds, mCollectHours, mCollectMinutes, mCollectSeconds);
}

// Virtual, because a trainer also gets its uses back when its work starts again.
void StaffMember::RestartCollectTime() { SetCollectTime(mActiveTime); }

void StaffMember::SetState(int32_t state) {
    if (state >= kIdle && state <= kInUse) mState = state;
}

void StaffMember::TickCollect(int32_t ms) {
    // Idle, ready and in-use members do not count down, so a member becomes ready once and stays
    // so until its state is set again.
    if (mState != kWorking || mCollectMs < 0) return;
    // The elapsed time is subtracted by adding its negative. INT32_MIN has no positive counterpart
    // in 32 bits, so it is replaced by INT32_MAX before the sum.
    mCollectMs = GameText::AddSaturated(mCollectMs, ms == INT32_MIN ? INT32_MAX : -ms);
    mCollectHours = mCollectMs / 3600000;
    // The split is made again from the milliseconds left: 5400000 gives 1 hour, and the remaining
    // 1800000 ms are 1800 seconds, so 30 minutes and 0 seconds.
    const int32_t seconds = (mCollectMs % 3600000) / 1000;
    mCollectMinutes = seconds / 60;
    mCollectSeconds = seconds % 60;
    if (mCollectMs < 1) mState = kReady;
}

void TrainerStaff::RestartCollectTime() {
    StaffMember::RestartCollectTime();
    mUsesLeft = mMaxUses;
}

void TrainerStaff::UseOnce() {
    // Does nothing unless the trainer was collected (in use) and has a use left, so the count
    // cannot fall below zero here.
    if (mUsesLeft <= 0 || GetState() != kInUse) return;
    const int32_t before = mUsesLeft--;
    if (mUsesLeft == 0) SetState(kIdle);
    // A copy is edited, since SetText writes into the buffer that GetText points to.
    std::string text = GetText();
    // Appended rather than prefixed: gcc 12's restrict warning misfires on "x" + string.
    std::string old(" ");
    // The text holds the count as a number after a space: with 3 uses before, the first " 3"
    // becomes " 2". The space keeps the 3 of " 13" from matching. A text without the number stays
    // unchanged, though the use is still counted.
    old += std::to_string(before);
    const size_t at = text.find(old);
    if (at == std::string::npos) return;
    std::string now(" ");
    now += std::to_string(mUsesLeft);
    text.replace(at, old.size(), now);
    SetText(text.c_str());
}

void StaffData::SetRequestStaffId(const char* id) { GameText::Copy(mRequestStaffId, id); }
void StaffData::SetCollectText(const char* text) { GameText::Copy(mCollectText, text); }

// The lists are searched in the same order as in StartRequested, so both settle on the same kind.
// The results are literals and need no freeing.
const char* StaffData::GetRequestedKind() const {
    if (FindIn(mCoaches, mRequestStaffId)) return "coach";
    if (FindIn(mTrainers, mRequestStaffId)) return "trainer";
    if (FindIn(mInvestors, mRequestStaffId)) return "investor";
    return "";
}

CoachStaff* StaffData::FindCoach(int32_t numericId) const { return FindIn(mCoaches, numericId); }
TrainerStaff* StaffData::FindTrainer(int32_t numericId) const { return FindIn(mTrainers, numericId); }
InvestorStaff* StaffData::FindInvestor(int32_t numericId) const { return FindIn(mInvestors, numericId); }

void StaffData::AddCoach(std::unique_ptr<CoachStaff> member) {
    if (member) mCoaches.push_back(std::move(member));
}

void StaffData::AddTrainer(std::unique_ptr<TrainerStaff> member) {
    if (member) mTrainers.push_back(std::move(member));
}

void StaffData::AddInvestor(std::unique_ptr<InvestorStaff> member) {
    if (member) mInvestors.push_back(std::move(member));
}

void StaffData::ClearLists() {
    // The active pointers refer to members of the lists, so they are dropped before the lists
    // destroy them.
    mpActiveCoach = nullptr;
    mpActiveTrainer = nullptr;
    mpActiveInvestor = nullptr;
    mCoaches.clear();
    mTrainers.clear();
    mInvestors.clear();
}

void StaffData::FindActiveStaff() {
    mpActiveCoach = FirstActive(mCoaches, mCoachState);
    mpActiveTrainer = FirstActive(mTrainers, mTrainerState);
    mpActiveInvestor = FirstActive(mInvestors, mInvestorState);
}

// Asks the members themselves: a tick turns the member's own state to ready, while the state kept
// per kind changes only in FindActiveStaff, StartRequested and the collect methods.
int32_t StaffData::CountReadyActive() const {
    int32_t count = 0;
    for (const StaffMember* member : {static_cast<const StaffMember*>(mpActiveCoach),
                                      static_cast<const StaffMember*>(mpActiveTrainer),
                                      static_cast<const StaffMember*>(mpActiveInvestor)})
        count += member && member->GetState() == StaffMember::kReady ? 1 : 0;
    return count;
}

void StaffData::Tick(int32_t ms) {
    for (const auto& member : mCoaches) member->TickCollect(ms);
    for (const auto& member : mTrainers) member->TickCollect(ms);
    for (const auto& member : mInvestors) member->TickCollect(ms);
}

// The first list holding the requested id decides the kind; an unknown id changes nothing. The
// member's state and the state kept for its kind are set together, and the countdown restarts from
// the active time.
void StaffData::StartRequested() {
    if (CoachStaff* coach = FindIn(mCoaches, mRequestStaffId)) {
        mpActiveCoach = coach;
        coach->SetState(StaffMember::kWorking);
        mCoachState = StaffMember::kWorking;
        coach->RestartCollectTime();
        ReportStaff(kEventStaffStarted, "Coach", *coach);
    } else if (TrainerStaff* trainer = FindIn(mTrainers, mRequestStaffId)) {
        mpActiveTrainer = trainer;
        trainer->SetState(StaffMember::kWorking);
        mTrainerState = StaffMember::kWorking;
        // Calls the trainer's override, so the uses are refilled to the maximum along with the
        // countdown.
        trainer->RestartCollectTime();
        ReportStaff(kEventStaffStarted, "Trainer", *trainer);
    } else if (InvestorStaff* investor = FindIn(mInvestors, mRequestStaffId)) {
        mpActiveInvestor = investor;
        investor->SetState(StaffMember::kWorking);
        mInvestorState = StaffMember::kWorking;
        investor->RestartCollectTime();
        ReportStaff(kEventStaffStarted, "Sales", *investor);
    }
}

// With a collect time of 90 the countdown restarts at 1 minute 30 seconds and the state stays as
// it was; with 0 the yield is paid. The three lists are checked independently of each other.
void StaffData::ApplyCollect() {
    if (CoachStaff* coach = FindIn(mCoaches, mRequestStaffId)) {
        if (mCollectTime != 0) coach->SetCollectTime(mCollectTime);
        else CollectCoach();
    }
    if (TrainerStaff* trainer = FindIn(mTrainers, mRequestStaffId)) {
        if (mCollectTime != 0) trainer->SetCollectTime(mCollectTime);
        else CollectTrainer();
    }
    if (InvestorStaff* investor = FindIn(mInvestors, mRequestStaffId)) {
        if (mCollectTime != 0) investor->SetCollectTime(mCollectTime);
        else CollectInvestor();
    }
}

// The credits are added with saturation and the amount is also kept as the last collected one. The
// coach turns idle but remains the active pointer; CountReadyActive passes over it because of its
// state.
void StaffData::CollectCoach() {
    GameData* data = GameData::GetInstance();
    if (!mpActiveCoach || !data) return;
    ReportStaff(kEventStaffCollected, "Coach", *mpActiveCoach);
    data->matchCredits = GameText::AddSaturated(data->matchCredits, mpActiveCoach->GetQuantity());
    data->lastCollectedMatchCredits = mpActiveCoach->GetQuantity();
    mpActiveCoach->SetState(StaffMember::kIdle);
    mCoachState = StaffMember::kIdle;
    mpActiveCoach->SetText(mCollectText);
}

void StaffData::CollectTrainer() {
    GameData* data = GameData::GetInstance();
    if (!mpActiveTrainer || !data) return;
    ReportStaff(kEventStaffCollected, "Trainer", *mpActiveTrainer);
    // Without a team record the rating is left alone, but the trainer still goes into use.
    if (MyTeamRecord* team = data->GetMyTeam()) {
        team->SetRating(GameText::AddSaturated(team->GetRating(), mpActiveTrainer->GetQuantity()));
        if (GameSession* session = GameSession::Peek()) session->ApplyRatingPrompt(team->GetRating());
        team->mStaffRating = mpActiveTrainer->GetQuantity();
    }
    // The uses left are the number of matches for the bonus. The state becomes in use, not idle,
    // because UseOnce counts down only in that state.
    data->staffRatingGames = mpActiveTrainer->GetUsesLeft();
    mpActiveTrainer->SetState(StaffMember::kInUse);
    mTrainerState = StaffMember::kInUse;
    mpActiveTrainer->SetText(mCollectText);
}

// Like the coach's collect, but the yield goes to the coins, again with saturation. Nothing is
// paid without an active investor or GameData.
void StaffData::CollectInvestor() {
    GameData* data = GameData::GetInstance();
    if (!mpActiveInvestor || !data) return;
    ReportStaff(kEventStaffCollected, "Sales", *mpActiveInvestor);
    data->coins = GameText::AddSaturated(data->coins, mpActiveInvestor->GetQuantity());
    mpActiveInvestor->SetState(StaffMember::kIdle);
    mInvestorState = StaffMember::kIdle;
    mpActiveInvestor->SetText(mCollectText);
}

void ComingBackHook::SetText(const char* text) { GameText::Copy(mText, text); }
