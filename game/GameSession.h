#pragma once
// The game session: owns the game's process-wide objects (the HTTP manager and request managers,
// the game data, the game constants, the sound engine) and runs the game's work of each frame in
// one fixed order. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class GameData;
class HttpRequest;
class SoundEngine;
namespace QZ::Graphics {
class IOpenGLES11;
}

// The frame's steps that belong to records built on top of the session (the response dispatcher,
// the popup scheduler). These defaults do nothing; the session's own run the response dispatcher
// and the popup scheduler.
class IGameFrameSteps {
public:
    virtual ~IGameFrameSteps() = default;
    virtual void RunDispatcher() {}
    // True when the scheduler raised an event.
    virtual bool RunPopupScheduler() { return false; }
};

// A player named in a match commentary line.
struct SimulationPlayer {
    const char* mpCommonName = nullptr;
    const char* mpSurname = nullptr;
};

class GameSession {
public:
    static constexpr int32_t kConstantsRequest = 35;
    static constexpr int32_t kReloginRequest = 60;
    static constexpr int32_t kLongFrameMs = 2000;
    static constexpr int32_t kLongFrameStandInMs = 33;
    static constexpr const char* kConstantsPath = "/tq/games/zorbmarquee/action/static/constants?ver=%s";
    static constexpr const char* kSoundsFolder = "MainBundle/sounds/";

    virtual ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    // The session, created (with the HTTP manager) on the first call.
    static GameSession* GetInstance();
    // The session when it exists, else null.
    static GameSession* Peek();
    static void Destroy();

    // Creates the game data, the game constants and the sound engine, and loads the localisation.
    void Start();
    void Update(int32_t elapsedMs);
    void Relogin();
    void RequestStartData();
    // False, and the disk-ok flag cleared, when the Documents volume has 1 to 8388607 bytes free.
    static bool HasFreeSpace();

    const char* MakeResourcePath(const char* folder, const char* name);
    uint32_t GetSoundId(const char* name);
    void LoadSounds();
    SoundEngine* GetSoundEngine() const { return mpSoundEngine.get(); }
    // Replaces the sound engine (a loopback one in tests) and loads the game's sounds into it.
    void UseSoundEngine(std::unique_ptr<SoundEngine> engine);

    void SetUdid(const char* udid);
    const char* GetUdid() const { return mUdid.c_str(); }

    // The game server's base as the program configured it (the settings, then the game backend
    // the social layer names), made the request manager's server. A fresh login goes there again:
    // a server's answer may have moved the game to a host that no longer answers.
    void SetHomeServer(const char* base);
    const char* GetHomeServer() const { return mHomeServer.c_str(); }

    // Groups of commentary lines ("msgs" of the constants).
    std::vector<std::vector<std::string>>& GetSimulationMessageGroups() { return mSimulationMessages; }
    void ClearSimulationMessages() { mSimulationMessages.clear(); }
    static std::string ReplaceFirst(const char* text, const char* pattern, const char* replacement);
    // A random line of the group with "#player1#" and "#player2#" replaced by the players' names.
    std::string GetSimulationMessage(int32_t group, const SimulationPlayer* first, const SimulationPlayer* second) const;

    // Clears the commentary and destroys the game constants, the game data and the sound engine.
    void ReleaseGame();

    void SetGraphics(QZ::Graphics::IOpenGLES11* gl) { mpGl = gl; }
    QZ::Graphics::IOpenGLES11* GetGraphics() const { return mpGl; }
    // Installs the steps of later records (not owned); null restores the defaults.
    void SetFrameSteps(IGameFrameSteps* steps) { mpSteps = steps; }
    // A team rating above 88 arms the rate-this-game prompt (reason 6) when no reason is pending
    // and the glue would ask.
    void ApplyRatingPrompt(int32_t teamRating);
    // The glue's logo message: dismissed after 10 seconds.
    void ResetLogoMessageTimer() { mMessageDismissCountdown = 10000; }

    // Frame state.
    bool mbReloginRequested = false;
    float mFrameSeconds = 0.0f;
    int32_t mTotalElapsed = 0;
    int32_t mFrameRate = 0;
    int32_t mFramesInWindow = 0;
    int32_t mWindowMs = 0;
    int32_t mPopupDelay = 0;
    bool mbHudRefreshRequested = false;

    // Process-wide state.
    bool mbFirstFrameSeen = false;
    bool mbConstantsRequested = false;
    bool mbStoreRefreshRequested = false;
    int32_t mMessageDismissCountdown = 0;
    int32_t mWinStreak = 0;
    int32_t mMatchesSinceForeground = 0;
    int32_t mRatePromptReason = 0;
    bool mbRatePromptShown = false;
    // Requests sent again after a 401 and the re-login it asked for (with their ids): a second 401
    // ends them instead of logging in again.
    std::unordered_map<const HttpRequest*, int32_t> mReloginTried;
    // The round's one re-login was sent: a later 401 sends its request again with the session it
    // brought, or, when it failed, ends the request.
    bool mbRoundRelogin = false;

    // The play record of the user whose game data is built anew: win streak, matches since
    // foreground and the rate prompt's reason and shown flag.
    void ResetPlayRecord();

private:
    GameSession();
    void RequestConstants(bool checkPending);
    void ReportDownloadBatch();
    // Claims the first free-item award of the game data (request 90) and destroys it.
    static void ClaimFreeItemAward(GameData& data);

    QZ::Graphics::IOpenGLES11* mpGl = nullptr;
    IGameFrameSteps* mpSteps = nullptr;
    std::unique_ptr<SoundEngine> mpSoundEngine;
    std::string mUdid;
    std::string mHomeServer;
    std::string mPath;
    std::vector<std::vector<std::string>> mSimulationMessages;
};
