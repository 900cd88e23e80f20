#pragma once
// The screens' module state, kept outside the game data so that it survives a restart of the game
// state: the team-management snapshot and the rating-prompt slot (the session's prompt reason),
// with the glue the natives call. The application owns one and installs it; natives reach the
// installed one. Main thread only.

#include <cstdint>
#include <string>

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

private:
    IScreenGlue* mpGlue = nullptr;
};
