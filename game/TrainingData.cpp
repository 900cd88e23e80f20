/*
 * Keeps the training offers and the state of the current training: its status, id and countdown.
 * Tick runs the countdown and, at zero, asks for a new list, while HandleStatus turns a status
 * into a popup or a claim. Both act on the same status field, and Tick counts only while it is
 * kRunning, so the status and SetRemainingTime have to be set before time passes. The Send methods
 * hand over to GameRequests, with SendInstant first checking offer and balance.
 */
#include "game/TrainingData.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/GameSession.h"
#include "game/GameText.h"
#include "game/IGameUi.h"
#include "game/ResponseParser.h"

void TrainingRecord::SetDuration(uint32_t seconds) {
    mDuration = seconds;
    mDurationHours = int32_t(seconds / 3600);
    mDurationMinutes = int32_t((seconds % 3600) / 60);
    mDurationSeconds = int32_t(seconds % 60);
}

void TrainingData::SetRemainingTime(int32_t seconds) {
    // Only the milliseconds are counted down later; hours, minutes and seconds are display parts.
    // 4000 seconds give 1 h, 6 min and 40 s.
    mRemainingMs = ResponseParser::SecondsToMs(seconds);
    const GameSession* session = GameSession::Peek();
    mStatusTime = session ? session->mTotalElapsed : 0;
    mRemainingHours = seconds / 3600;
    mRemainingMinutes = (seconds % 3600) / 60;
    mRemainingSeconds = seconds % 60;
}

void TrainingData::AddTraining(std::unique_ptr<TrainingRecord> training) {
    // Null is dropped here because FindTraining and SortByDuration dereference each element
    // unchecked.
    if (training) mTrainings.push_back(std::move(training));
}

TrainingRecord* TrainingData::FindTraining(int32_t id) const {
    for (const auto& training : mTrainings) {
        // The list keeps ownership, so the returned pointer is good only until FreeList.
        if (training->GetId() == id) return training.get();
    }
    return nullptr;
}

void TrainingData::SortByDuration() {
    // The sort moves the owning pointers, not the records, so pointers from FindTraining stay
    // valid. Offers of equal duration may end up in either order.
    std::sort(mTrainings.begin(), mTrainings.end(),
              [](const auto& a, const auto& b) { return a->GetDuration() < b->GetDuration(); });
}

void TrainingData::Tick(int32_t ms) {
    if (mStatus != kRunning) return;
    // INT32_MIN has no positive counterpart in 32 bits, so negating it would overflow; INT32_MAX
    // stands in for it.
    mRemainingMs = GameText::AddSaturated(mRemainingMs, ms == INT32_MIN ? INT32_MAX : -ms);
    // 3725500 ms give 1 h, then 125 whole seconds, shown as 2 min 5 s.
    mRemainingHours = mRemainingMs / 3600000;
    const int32_t seconds = (mRemainingMs % 3600000) / 1000;
    mRemainingMinutes = seconds / 60;
    mRemainingSeconds = seconds % 60;
    if (mRemainingMs > 0) return;
    GameUiCall("TrainingListWaiting");
    SendListRequest();
    // Leaving kRunning makes the next Tick return at once, so the list is requested once and not
    // on every tick.
    mStatus = kNone;
}

void TrainingData::HandleStatus() {
    GameData* data = GameData::GetInstance();
    const bool simulation = data && strcmp(data->GetCurrentScreen(), "Simulation") == 0;
    switch (mStatus) {
        case kClaimed: {
            // Status and id stay untouched during a simulation, so a later call can still show the
            // popup.
            if (simulation) return;
            const TrainingRecord* training = FindTraining(mActiveTrainingId);
            const std::string id = std::to_string(mActiveTrainingId);
            const std::string points = std::to_string(mTrainingPoints);
            const std::string duration = std::to_string(training ? training->GetDuration() : 0u);
            // The array only points into the three strings above, which therefore have to live
            // until the call returns.
            const char* arguments[] = {id.c_str(), points.c_str(), duration.c_str()};
            GetGameUi().CallFunction("ShowClaimTrainingPopup", nullptr, nullptr, 0, 3, arguments);
            mActiveTrainingId = -1;
            mStatus = kNone;
            if (data) data->hudRefreshRequested = true;
            break;
        }
        case kExpired: {
            if (mActiveTrainingId < 0 || simulation) return;
            const std::string id = std::to_string(mActiveTrainingId);
            const std::string points = std::to_string(mTrainingPoints);
            GameUiCall("ShowExpiredTrainingPopup", id.c_str(), points.c_str());
            // The status stays kExpired, so it is the id of -1 that keeps the next call from
            // showing the popup again.
            mActiveTrainingId = -1;
            break;
        }
        case kToClaim:
            SendClaim();
            break;
        default:
            break;
    }
}

void TrainingData::SendListRequest() { GameRequests::SendTraining(false); }
void TrainingData::SendStart(int32_t id) { GameRequests::SendStartTraining(id); }
void TrainingData::SendCancel() { GameRequests::SendCancelTraining(); }
void TrainingData::SendClaim() { GameRequests::SendClaimTraining(); }

bool TrainingData::SendInstant(int32_t id, const char* pay, int32_t* price) {
    const TrainingRecord* training = FindTraining(id);
    const GameData* data = GameData::GetInstance();
    if (!training || !data || !pay) return false;
    int32_t cost;
    // A balance equal to the price is enough: 50 coins pay for 50. The balance is not reduced
    // here.
    if (strcmp(pay, "coins") == 0 && data->coins >= training->GetInstantCoins()) {
        cost = training->GetInstantCoins();
    } else if (strcmp(pay, "premium") == 0 && data->premiumCoins >= training->GetInstantPremium()) {
        cost = training->GetInstantPremium();
    } else {
        return false;
    }
    if (price) *price = cost;
    GameRequests::SendInstantTraining(id, pay);
    return true;
}

void TrainingData::SendStartPaid(int32_t id, const char* pay) { GameRequests::SendPrivateTrainer(id, pay); }
