#pragma once
// The information popups the login answer names for each screen, with the rules that show or hide
// some of them from the roulette, the friends league and the user's level before a screen lists
// its popups.

#include <cstdint>
#include <memory>
#include <vector>

class PopupRecord {
public:
    virtual ~PopupRecord() = default;
    int32_t GetScreenId() const { return mScreenId; }
    void SetScreenId(int32_t value) { mScreenId = value; }
    int32_t GetPopupId() const { return mPopupId; }
    void SetPopupId(int32_t value) { mPopupId = value; }
    int32_t GetPopupNumber() const { return mPopupNumber; }
    void SetPopupNumber(int32_t value) { mPopupNumber = value; }
    // 0 hidden; the screens list entries above 0 or at -1.
    int32_t GetPType() const { return mPType; }
    void SetPType(int32_t value) { mPType = value; }

private:
    int32_t mScreenId = 0;     // "ids"
    int32_t mPopupId = 0;      // "idp"
    int32_t mPopupNumber = 0;  // "pno"; -1 for entries the game makes
    int32_t mPType = 0;        // "ptype"
};

class PopupList {
public:
    PopupList() = default;
    virtual ~PopupList() = default;
    PopupList(const PopupList&) = delete;
    PopupList& operator=(const PopupList&) = delete;

    void Add(std::unique_ptr<PopupRecord> entry);
    const std::vector<std::unique_ptr<PopupRecord>>& GetEntries() const { return mEntries; }
    // The first entry of the screen with the popup id, or null.
    PopupRecord* Find(int32_t screenId, int32_t popupId) const;
    // The game's own rules for screens 0, 2 and 3, from the installed game data.
    void UpdateForScreen(int32_t screenId);
    void ShowFriendsPopup();
    void ShowLosingStreakPopup();

private:
    void Show(int32_t screenId, int32_t popupId);

    std::vector<std::unique_ptr<PopupRecord>> mEntries;
};
