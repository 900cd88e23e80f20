#pragma once
// The user's staff: coaches (their work yields match credits), trainers (they raise the team's
// rating for a number of matches) and investors, shown as "Sales" (they yield coins). A hired member
// works for its active time; when its countdown ends it is ready and its yield is collected. At most
// one member of each kind is active. Also the coming-back reward of the answer headers.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class StaffMember {
public:
    enum State : int32_t { kIdle = 0, kWorking = 1, kReady = 2, kInUse = 3 };

    StaffMember() = default;
    virtual void RestartCollectTime();
    virtual ~StaffMember() = default;
    StaffMember(const StaffMember&) = delete;
    StaffMember& operator=(const StaffMember&) = delete;

    int32_t GetNumericId() const { return mNumericId; }
    const char* GetId() const { return mId; }
    // Keeps the id text and its decimal value.
    void SetId(const char* text);
    const char* GetName() const { return mName; }
    void SetName(const char* text);
    const char* GetText() const { return mText; }
    void SetText(const char* text);
    int32_t GetActiveTime() const { return mActiveTime; }
    int32_t GetActiveHours() const { return mActiveHours; }
    int32_t GetActiveMinutes() const { return mActiveMinutes; }
    int32_t GetActiveSeconds() const { return mActiveSeconds; }
    void SetActiveTime(int32_t seconds);
    int32_t GetCollectMs() const { return mCollectMs; }
    int32_t GetCollectHours() const { return mCollectHours; }
    int32_t GetCollectMinutes() const { return mCollectMinutes; }
    int32_t GetCollectSeconds() const { return mCollectSeconds; }
    // The countdown in milliseconds (held to the 32-bit range) with the split of the seconds.
    void SetCollectTime(int32_t seconds);
    int32_t GetInstantCoins() const { return mInstantCoins; }
    void SetInstantCoins(int32_t value) { mInstantCoins = value; }
    int32_t GetInstantPremium() const { return mInstantPremium; }
    void SetInstantPremium(int32_t value) { mInstantPremium = value; }
    int32_t GetState() const { return mState; }
    // 0..3; other values are ignored.
    void SetState(int32_t state);
    // A working member's countdown; at its end the member is ready.
    void TickCollect(int32_t ms);

private:
    int32_t mNumericId = 0;
    char mId[45] = {};
    char mName[45] = {};
    char mText[514] = {};
    int32_t mActiveTime = 0;
    int32_t mActiveHours = 0;
    int32_t mActiveMinutes = 0;
    int32_t mActiveSeconds = 0;
    int32_t mCollectMs = 0;
    int32_t mCollectHours = 0;
    int32_t mCollectMinutes = 0;
    int32_t mCollectSeconds = 0;
    int32_t mInstantCoins = 0;
    int32_t mInstantPremium = 0;
    int32_t mState = kIdle;
};

class CoachStaff final : public StaffMember {
public:
    int32_t GetQuantity() const { return mQuantity; }
    void SetQuantity(int32_t value) { mQuantity = value; }

private:
    int32_t mQuantity = 0;  // match credits per collect
};

class TrainerStaff final : public StaffMember {
public:
    // Also refills the uses.
    void RestartCollectTime() override;
    int32_t GetQuantity() const { return mQuantity; }
    void SetQuantity(int32_t value) { mQuantity = value; }
    int32_t GetUsesLeft() const { return mUsesLeft; }
    void SetUsesLeft(int32_t value) { mUsesLeft = value; }
    int32_t GetMaxUses() const { return mMaxUses; }
    void SetMaxUses(int32_t value) { mMaxUses = value; }
    // One match played with this trainer in use: one use less (idle after the last), and the
    // count in its text follows.
    void UseOnce();

private:
    int32_t mQuantity = 0;  // team-rating bonus
    int32_t mUsesLeft = 0;
    int32_t mMaxUses = 0;
};

class InvestorStaff final : public StaffMember {
public:
    int32_t GetQuantity() const { return mQuantity; }
    void SetQuantity(int32_t value) { mQuantity = value; }

private:
    int32_t mQuantity = 0;  // coins per collect
};

class StaffData {
public:
    void SetRequestStaffId(const char* id);
    const char* GetRequestStaffId() const { return mRequestStaffId; }
    // "coach", "trainer" or "investor" after the first list holding the requested id; "" otherwise.
    const char* GetRequestedKind() const;
    void SetCollectText(const char* text);
    const char* GetCollectText() const { return mCollectText; }
    void SetCollectTime(int32_t seconds) { mCollectTime = seconds; }
    int32_t GetCollectTime() const { return mCollectTime; }

    const std::vector<std::unique_ptr<CoachStaff>>& GetCoaches() const { return mCoaches; }
    const std::vector<std::unique_ptr<TrainerStaff>>& GetTrainers() const { return mTrainers; }
    const std::vector<std::unique_ptr<InvestorStaff>>& GetInvestors() const { return mInvestors; }
    CoachStaff* GetActiveCoach() const { return mpActiveCoach; }
    TrainerStaff* GetActiveTrainer() const { return mpActiveTrainer; }
    InvestorStaff* GetActiveInvestor() const { return mpActiveInvestor; }
    int32_t GetCoachState() const { return mCoachState; }
    int32_t GetTrainerState() const { return mTrainerState; }
    int32_t GetInvestorState() const { return mInvestorState; }
    CoachStaff* FindCoach(int32_t numericId) const;
    TrainerStaff* FindTrainer(int32_t numericId) const;
    InvestorStaff* FindInvestor(int32_t numericId) const;
    void AddCoach(std::unique_ptr<CoachStaff> member);
    void AddTrainer(std::unique_ptr<TrainerStaff> member);
    void AddInvestor(std::unique_ptr<InvestorStaff> member);
    // Frees every member.
    void ClearLists();
    // Per list, the first member whose state is not idle becomes the active one of its kind.
    void FindActiveStaff();
    // Active members ready to collect.
    int32_t CountReadyActive() const;
    void Tick(int32_t ms);
    // The start answer: the requested member works from now.
    void StartRequested();
    // The collect answers: the requested member's countdown restarts from the collect time, or
    // (collect time 0) its kind's active member is collected.
    void ApplyCollect();
    void CollectCoach();
    void CollectTrainer();
    void CollectInvestor();

private:
    char mRequestStaffId[45] = {};
    char mCollectText[515] = {};
    int32_t mCollectTime = 0;
    std::vector<std::unique_ptr<CoachStaff>> mCoaches;
    std::vector<std::unique_ptr<TrainerStaff>> mTrainers;
    std::vector<std::unique_ptr<InvestorStaff>> mInvestors;
    CoachStaff* mpActiveCoach = nullptr;
    TrainerStaff* mpActiveTrainer = nullptr;
    InvestorStaff* mpActiveInvestor = nullptr;
    int32_t mCoachState = 0;
    int32_t mTrainerState = 0;
    int32_t mInvestorState = 0;
};

// A coming-back reward offer of the answer headers; the values are the server's.
class ComingBackHook {
public:
    ComingBackHook() = default;
    ComingBackHook(const ComingBackHook&) = default;
    ComingBackHook& operator=(const ComingBackHook&) = default;

    int32_t GetFirstValue() const { return mFirstValue; }
    int32_t GetSecondValue() const { return mSecondValue; }
    int32_t GetThirdValue() const { return mThirdValue; }
    const char* GetText() const { return mText; }
    void SetFirstValue(int32_t value) { mFirstValue = value; }
    void SetSecondValue(int32_t value) { mSecondValue = value; }
    void SetThirdValue(int32_t value) { mThirdValue = value; }
    void SetText(const char* text);

private:
    int32_t mFirstValue = 0;
    int32_t mThirdValue = -1;
    int32_t mSecondValue = -1;
    char mText[256] = {};
};
