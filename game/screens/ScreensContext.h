#pragma once
// The screens' module state, kept outside the game data so that it survives a restart of the game
// state: the team-management snapshot, the rating-prompt slot (the session's prompt reason) and
// the premium store's product list, with the glue the natives call. The application owns one and installs it; natives reach the
// installed one. Main thread only.

#include <cstdint>
#include <string>
#include <utility>

#include "game/screens/IScreenGlue.h"

class ScreensContext {
public:
    ScreensContext() = default;
    ScreensContext(const ScreensContext&) = delete;
    ScreensContext& operator=(const ScreensContext&) = delete;
    ~ScreensContext();

    // The installed context, or a neutral one (no glue) when none is installed. The context must
    // outlive its installation; null removes it.
    static ScreensContext& Current();
    static void Install(ScreensContext* context);

    // The glue (not owned); null restores the neutral defaults.
    void SetGlue(IScreenGlue* glue) { mpGlue = glue; }
    IScreenGlue& Glue();

    // The rating-prompt slot: 0 none, else the reason a prompt is owed. It is the game session's
    // prompt reason; without a session it reads 0 and is not written.
    int32_t GetRatingPromptSlot() const;
    void SetRatingPromptSlot(int32_t reason);

    // What the team screen held when it opened: mentality id and formation name.
    struct TeamSnapshot {
        int16_t mMentalityId = 0;
        std::string mFormationName;
    };
    TeamSnapshot mTeamSnapshot;

    // The premium store's products as last taken from the glue: the list (held, so the glue's
    // refresh never frees it under a reader), the count the glue gave with it (never read past the
    // list's end) and the error flag set when a take found no list.
    struct PremiumList {
        StoreProductListRef mList;
        int32_t mCount = 0;
        bool mbError = false;
    };
    // Takes the glue's current list and count.
    void TakePremiumList();
    void ClearPremiumList() { mPremiumList = PremiumList{}; }
    void SetPremiumList(PremiumList list) { mPremiumList = std::move(list); }
    const PremiumList& GetPremiumList() const { return mPremiumList; }
    // The products a reader may index: the glue's count held to the list's own size.
    size_t PremiumCount() const;

private:
    IScreenGlue* mpGlue = nullptr;
    PremiumList mPremiumList;
};
