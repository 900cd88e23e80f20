#pragma once
// A server-defined task with its progression, picture and rewards ("objectives" of answers 51 and
// 52). The game data keeps the active ones and those the answer headers completed.

#include <cstdint>

class ObjectiveRecord {
public:
    // The order of `rewards`.
    enum Reward : int32_t { kExperience = 0, kCoins = 1, kMatchCredits = 2, kPremiumCoins = 3, kRewardCount = 4 };

    ObjectiveRecord() = default;
    virtual ~ObjectiveRecord() = default;
    ObjectiveRecord(const ObjectiveRecord&) = delete;
    ObjectiveRecord& operator=(const ObjectiveRecord&) = delete;

    const char* GetId() const { return mId; }
    const char* GetText() const { return mText; }
    const char* GetHint() const { return mHint; }
    const char* GetTitle() const { return mTitle; }
    const char* GetType() const { return mType; }
    const char* GetPicture() const { return mPicture; }
    // Null stores the empty text; longer texts are cut to their fields.
    void SetId(const char* text);
    void SetText(const char* text);
    void SetHint(const char* text);
    void SetTitle(const char* text);
    void SetType(const char* text);
    void SetPicture(const char* text);

    int32_t maxProgression = 0;        // "maxProgression"
    int32_t progression = 0;           // "progression"
    bool isNew = false;                // "isnew"
    int32_t rewards[kRewardCount] = {};  // "rewards": experience, coins, match credits, premium coins
    int32_t pictureVersion = 0;        // "pictureversion"
    bool completed = false;            // "completed"
    // Set once its rewards were credited, so a repeated completion never pays twice.
    bool rewardsPaid = false;

private:
    char mId[45] = {};        // "id"
    char mText[512] = {};     // "text"
    char mHint[512] = {};     // "hint"
    char mTitle[128] = {};    // "title"
    char mType[24] = {};      // "type"
    char mPicture[34] = {};   // "picture"
};
