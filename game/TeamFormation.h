#pragma once
// A formation such as 4-4-2: its text, its three line counts (the goalkeeper is implicit) and the
// user level from which it may be chosen.

#include <cstdint>
#include <string>

struct LineCounts {
    int16_t mDefenders = 0;
    int16_t mMidfielders = 0;
    int16_t mForwards = 0;
};

class TeamFormation {
public:
    TeamFormation() = default;
    virtual ~TeamFormation() = default;
    TeamFormation(const TeamFormation&) = default;
    TeamFormation& operator=(const TeamFormation&) = default;

    // Reads a text of exactly three decimal digits (each digit starts one count) into the line
    // counts and keeps a copy of the text. False, with nothing changed, for any other text.
    bool Parse(const char* text);

    // The formation's text; empty until parsed.
    const char* GetName() const { return mText.c_str(); }
    void GetLines(LineCounts* lines) const { *lines = mLines; }
    const LineCounts& GetLineCounts() const { return mLines; }

    int32_t GetId() const { return mId; }
    const char* GetIdText() const { return mIdText; }
    // Keeps the "tfid" text and its decimal value.
    void SetId(const char* text);

    int32_t GetUnlockLevel() const { return mUnlockLevel; }
    // Keeps the level and whether the user's level has reached it now.
    void SetUnlockLevel(int32_t level);
    bool GetUnlockedFlag() const { return mbUnlocked; }
    // True unless a lock level above the user's names this formation.
    bool IsUnlocked() const;

private:
    int32_t mId = 0;
    char mIdText[46] = {};
    LineCounts mLines;
    std::string mText;
    int32_t mUnlockLevel = 0;
    bool mbUnlocked = false;
};
