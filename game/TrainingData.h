#pragma once
// Training: the offers, the status of the running training and its countdown, the training
// requests, and the reaction to the status every training answer carries (the claim or expiry
// popup, or a claim at once).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TrainingRecord {
public:
    int16_t GetId() const { return mId; }
    void SetId(int16_t id) { mId = id; }
    // Never null; empty until set.
    const char* GetName() const { return mName.c_str(); }
    void SetName(const char* name) { mName = name ? name : ""; }
    void FreeName() { mName.clear(); }
    int16_t GetBooster() const { return mBooster; }
    void SetBooster(int16_t value) { mBooster = value; }
    uint32_t GetDuration() const { return mDuration; }
    int32_t GetDurationHours() const { return mDurationHours; }
    int32_t GetDurationMinutes() const { return mDurationMinutes; }
    int32_t GetDurationSeconds() const { return mDurationSeconds; }
    void SetDuration(uint32_t seconds);
    bool IsInstant() const { return mbInstant; }
    void SetInstant(bool value) { mbInstant = value; }
    int32_t GetInstantCoins() const { return mInstantCoins; }
    void SetInstantCoins(int32_t value) { mInstantCoins = value; }
    int32_t GetInstantPremium() const { return mInstantPremium; }
    void SetInstantPremium(int32_t value) { mInstantPremium = value; }
    int32_t GetCoins() const { return mCoins; }
    void SetCoins(int32_t value) { mCoins = value; }
    int32_t GetPremiumCoins() const { return mPremiumCoins; }
    void SetPremiumCoins(int32_t value) { mPremiumCoins = value; }

private:
    int16_t mId = -1;
    std::string mName;
    int16_t mBooster = 0;
    uint32_t mDuration = 0;
    int32_t mDurationHours = 0;
    int32_t mDurationMinutes = 0;
    int32_t mDurationSeconds = 0;
    int32_t mInstantCoins = -1;
    int32_t mInstantPremium = -1;
    int32_t mCoins = 0;
    int32_t mPremiumCoins = 0;
    bool mbInstant = false;
};

class TrainingData {
public:
    enum Status : int16_t { kNone = 0, kRunning = 1, kToClaim = 2, kExpired = 3, kClaimed = 5 };

    int16_t GetStatus() const { return mStatus; }
    void SetStatus(int16_t status) { mStatus = status; }
    int32_t GetActiveTrainingId() const { return mActiveTrainingId; }
    void SetActiveTrainingId(int32_t id) { mActiveTrainingId = id; }
    int32_t GetRemainingMs() const { return mRemainingMs; }
    int32_t GetRemainingHours() const { return mRemainingHours; }
    int32_t GetRemainingMinutes() const { return mRemainingMinutes; }
    int32_t GetRemainingSeconds() const { return mRemainingSeconds; }
    // The countdown from now, in milliseconds (held to the 32-bit range).
    void SetRemainingTime(int32_t seconds);
    int16_t GetTrainingPoints() const { return mTrainingPoints; }
    void SetTrainingPoints(int16_t value) { mTrainingPoints = value; }
    int16_t GetTrainingPool() const { return mTrainingPool; }
    void SetTrainingPool(int16_t value) { mTrainingPool = value; }
    int16_t GetMaxTrainingPool() const { return mMaxTrainingPool; }
    void SetMaxTrainingPool(int16_t value) { mMaxTrainingPool = value; }
    int32_t GetStatusTime() const { return mStatusTime; }
    bool IsLoaded() const { return mbLoaded; }
    void SetLoaded(bool loaded) { mbLoaded = loaded; }

    const std::vector<std::unique_ptr<TrainingRecord>>& GetTrainings() const { return mTrainings; }
    void AddTraining(std::unique_ptr<TrainingRecord> training);
    TrainingRecord* FindTraining(int32_t id) const;
    // Shortest first.
    void SortByDuration();
    void FreeList() { mTrainings.clear(); }

    // The running training's countdown; at its end "TrainingListWaiting", the list request, status 0.
    void Tick(int32_t ms);
    // The reaction to the status: the claim popup (5), the expiry popup (3), the claim (2).
    void HandleStatus();

    void SendListRequest();
    void SendStart(int32_t id);
    void SendCancel();
    void SendClaim();
    // Sends 25 when the user can pay the offer's instant price in that currency ("coins" or
    // "premium"), storing the price; false, with nothing sent, otherwise.
    bool SendInstant(int32_t id, const char* pay, int32_t* price);
    void SendStartPaid(int32_t id, const char* pay);

private:
    bool mbLoaded = false;
    std::vector<std::unique_ptr<TrainingRecord>> mTrainings;
    int16_t mStatus = kNone;
    int32_t mActiveTrainingId = -1;
    int32_t mRemainingMs = 0;
    int32_t mRemainingHours = 0;
    int32_t mRemainingMinutes = 0;
    int32_t mRemainingSeconds = 0;
    int16_t mTrainingPoints = 0;
    int16_t mTrainingPool = 0;
    int16_t mMaxTrainingPool = 0;
    int32_t mStatusTime = 0;
};
