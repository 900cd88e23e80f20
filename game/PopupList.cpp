/*
 * Keeps popup entries in the order they were added and switches them between shown and hidden
 * through their ptype. Hiding touches an existing entry alone, while showing creates one that is
 * missing. The list owns its records, so pointers from Find last no longer than the list itself.
 */
#include "game/PopupList.h"

#include "game/GameData.h"

void PopupList::Add(std::unique_ptr<PopupRecord> entry) {
    if (entry) mEntries.push_back(std::move(entry));
}

PopupRecord* PopupList::Find(int32_t screenId, int32_t popupId) const {
    for (const auto& entry : mEntries) {
        if (entry->GetScreenId() == screenId && entry->GetPopupId() == popupId) return entry.get();
    }
    return nullptr;
}

// Reusing the entry Find returns keeps repeated calls from piling up duplicates; a hidden entry
// simply goes back to 1.
void PopupList::Show(int32_t screenId, int32_t popupId) {
    if (PopupRecord* entry = Find(screenId, popupId)) {
        entry->SetPType(1);
        return;
    }
    auto entry = std::make_unique<PopupRecord>();
    entry->SetScreenId(screenId);
    entry->SetPopupId(popupId);
    entry->SetPopupNumber(-1);
    entry->SetPType(1);
    mEntries.push_back(std::move(entry));
}

void PopupList::ShowFriendsPopup() { Show(3, 4); }

void PopupList::ShowLosingStreakPopup() { Show(3, 5); }

void PopupList::UpdateForScreen(int32_t screenId) {
    GameData* data = GameData::GetInstance();
    if (!data) return;
    switch (screenId) {
        case 0: {
            // Without a roulette nothing is known about the friends it needs.
            const RouletteData* roulette = data->GetRoulette();
            if (roulette && roulette->GetFriendsNeeded() == 0) {
                if (PopupRecord* entry = Find(0, 0)) entry->SetPType(0);
            }
            PopupRecord* first = Find(0, 1);
            PopupRecord* third = Find(0, 3);
            // Popup 1 wins over popup 3: with both at 1 the third drops to 0, but with the first
            // at 0 or -1 it stays as it was.
            if (first && third && first->GetPType() >= 1 && third->GetPType() >= 1) third->SetPType(0);
            break;
        }
        case 2: {
            PopupRecord* entry = Find(2, 2);
            if (entry && entry->GetPType() >= 1 && data->level == 1) entry->SetPType(0);
            break;
        }
        case 3: {
            // Without a league there is neither a streak nor a friend to show.
            FriendsLeague* league = data->GetFriendsLeague();
            if (!league) break;
            // Both tests run, so one pass can raise the two popups together.
            if (league->ComputeLosingStreak()) ShowLosingStreakPopup();
            if (!league->HasPendingActions()) ShowFriendsPopup();
            break;
        }
        default:
            break;
    }
}
