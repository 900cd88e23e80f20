#pragma once
// What the screen natives ask of the service glue, under the glue's own names. The glue context
// implements it; until one is installed the defaults below stand in: nothing is posted or logged
// and no rating prompt may be asked for. Main thread only.

class IScreenGlue {
public:
    virtual ~IScreenGlue() = default;

    // Telemetry: an event with two (key type, value) pairs; a null value is an empty pair.
    virtual void AppTrackEvent(int /*type*/, int /*keyType1*/, const char* /*value1*/, int /*keyType2*/,
                               const char* /*value2*/) {}

    // News posts on behalf of the signed-in social user; they return at once and post nothing
    // without one.
    virtual void AppPostNewsBestPlayerGold(const char* /*playerName*/) {}
    virtual void AppPostNewsSeasonCup(const char* /*season*/) {}
    virtual void AppPostNewsLeagueCompletion(const char* /*leagueName*/) {}
    // True when a rating prompt may be shown now.
    virtual bool AppShouldAskForRating() { return false; }
};
