/*
 * Runs the game from frame to frame: one session object owns the sound engine, sets up and
 * replaces the game data and constants, and drives network, countdowns, UI, answers and popups
 * from Update in a fixed order. GetInstance creates the session and Peek only looks it up; Start
 * must have filled the game data before most of Update has anything to work on. Work that cannot
 * be done on the spot is left as a flag, such as a re-login or a store refresh, and Update picks
 * it up on a later pass. Answers reach the shared GameData through the dispatcher step, and the
 * steps after it read that state again.
 */
#include "game/GameSession.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/io/PathString.h"
#include "core/io/Volume.h"
#include "framework/audio/SoundEngine.h"
#include "framework/display/EAGLView.h"
#include "framework/locale/Localization.h"
#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameOptions.h"
#include "game/GameRequests.h"
#include "game/GameText.h"
#include "game/PopupScheduler.h"
#include "game/ResponseDispatcher.h"
#include "game/IAppGlue.h"
#include "game/IGameUi.h"
#include "game/LoadedRequestRegistry.h"
#include "game/LockLevels.h"
#include "graphics/IOpenGLES11.h"
#include "net/game/DownloadCache.h"
#include "net/game/DownloadTracker.h"
#include "net/game/GameServices.h"
#include "net/game/HttpMgr.h"
#include "net/game/NSHttpsClient.h"
#include "net/game/ServerRequestManager.h"

namespace {

// The one session: set by GetInstance, cleared by the destructor, null before and after.
GameSession* gSession = nullptr;
// The steps Update runs when no others were supplied through mpSteps. They use Peek, so running a
// step never creates a session.
class DefaultSteps final : public IGameFrameSteps {
public:
    void RunDispatcher() override { ResponseDispatcher::Run(GameSession::Peek()); }
    bool RunPopupScheduler() override { return PopupScheduler::Run(GameSession::Peek()); }
};
DefaultSteps gDefaultSteps;

constexpr const char* kSounds[] = {
    "background_music.mp3", "loading_music.mp3", "sound2.wav",  "sound3.wav",  "sound4.wav",
    "sound5.wav",           "sound6.wav",        "sound10.wav", "sound11.wav", "sound12.wav",
    "sound13.wav",          "sound14.wav",       "sound15.wav", "sound16.wav", "sound17.wav",
};

// Falls back to the id itself when there is no text for it, so the UI is never handed a null.
const char* LocalisedText(const char* id) {
    const char* text = Localization::Instance()->GetString(id);
    return text ? text : id;
}

// The constants path of the running bundle version.
std::string ConstantsPath() { return GameRequests::PathOf(GameSession::kConstantsRequest, {GetAppGlue().AppGetBundleVersion()}); }

// Whole milliseconds, the fraction dropped.
int32_t FrameMs(float frameSeconds) { return int32_t(frameSeconds * 1000.0f); }

}  // namespace

// The HTTP layer gets its language and its texts as callbacks here, so both are read from
// Localization when needed and not fixed at construction.
GameSession::GameSession() {
    HttpMgr::Create()->SetLanguageSource(&Localization::GetLanguageCode);
    NSHttpsClient::SetTextSource([](const char* key) { return Localization::Instance()->GetString(key); });
}

GameSession::~GameSession() {
    NSHttpsClient::SetTextSource(nullptr);
    HttpMgr::Destroy();
    DownloadTracker::Destroy();
    ServerRequestManager::Destroy();
    AssetCache::Destroy();
    LoadedRequestRegistry::Destroy();
    LockLevels::Destroy();
    ReleaseGame();
    Localization::Instance();
    // Cleared last, so Peek still returns this session while the services above are being torn
    // down. The comparison leaves the pointer alone if it names another session.
    if (gSession == this) gSession = nullptr;
}

GameSession* GameSession::GetInstance() {
    if (!gSession) gSession = new GameSession();
    return gSession;
}

GameSession* GameSession::Peek() { return gSession; }

// Does nothing without a session. The destructor clears the pointer, so a later GetInstance builds
// a new one.
void GameSession::Destroy() { delete gSession; }

void GameSession::Start() {
    // Replaces any game data left by a previous start.
    delete GameData::GetInstance();
    GameData::SetInstance(new GameData());
    ClearSimulationMessages();
    delete GameConstants::GetInstance();
    GameConstants::SetInstance(new GameConstants());
    ResetPlayRecord();
    // The new engine is constructed before the assignment destroys the previous one, so the two
    // exist together for a moment.
    mpSoundEngine = std::make_unique<SoundEngine>();
    LoadSounds();
    mbReloginRequested = false;
    Localization::Load();
}

// A reason of 0 means no rating prompt is chosen yet; resetting it lets ApplyRatingPrompt choose
// again.
void GameSession::ResetPlayRecord() {
    mbRatePromptShown = false;
    mWinStreak = 0;
    mMatchesSinceForeground = 0;
    mRatePromptReason = 0;
}

void GameSession::ReleaseGame() {
    ClearSimulationMessages();
    delete GameConstants::GetInstance();
    delete GameData::GetInstance();
    mpSoundEngine.reset();
}

// The result points into mPath and holds only until the next call, so copy it to keep it. A slash
// is added after the resource folder only: `folder` must bring its own trailing one. A null part
// is left out, and without a resource folder the path is just folder plus name.
const char* GameSession::MakeResourcePath(const char* folder, const char* name) {
    QZ::IO::PathString resources;
    mPath.clear();
    if (GetResourceFolderPath(resources)) {
        mPath = resources.c_str();
        if (!mPath.empty() && mPath.back() != '/') mPath += '/';
    }
    if (folder) mPath += folder;
    if (name) mPath += name;
    return mPath.c_str();
}

// Builds the id from the same full path LoadSounds loads with, so the two agree.
uint32_t GameSession::GetSoundId(const char* name) { return SoundEngine::GetSoundId(MakeResourcePath(kSoundsFolder, name)); }

// Takes ownership and reloads the sounds into the new engine. A null engine leaves the session
// silent, as the other users of mpSoundEngine check for it.
void GameSession::UseSoundEngine(std::unique_ptr<SoundEngine> engine) {
    mpSoundEngine = std::move(engine);
    LoadSounds();
}

void GameSession::LoadSounds() {
    if (!mpSoundEngine) return;
    for (const char* sound : kSounds) mpSoundEngine->Load(MakeResourcePath(kSoundsFolder, sound));
    mpSoundEngine->RefreshAudioSession(false);
    GameOptions& options = GameOptions::Get();
    // Music the player already has running wins: the loading music is then not started, and the
    // option remembers that it was held back.
    options.mbMusicHeldBack = mpSoundEngine->IsOtherAudioPlaying();
    if (!options.mbMusicHeldBack) {
        // The volume option is a percentage: 80 becomes 0.8.
        mpSoundEngine->Play(GetSoundId("loading_music.mp3"), nullptr, true, float(options.mMusicVolume) / 100.0f, 0.0f,
                            100.0f);
    }
}

void GameSession::ApplyRatingPrompt(int32_t teamRating) {
    // The first reason chosen stays until ResetPlayRecord. A rating of 88 is not enough, 89 is;
    // the glue is asked only once both other conditions hold.
    if (mRatePromptReason == 0 && teamRating > 88 && GetAppGlue().AppShouldAskForRating()) mRatePromptReason = 6;
}

void GameSession::SetUdid(const char* udid) {
    // Null keeps the id already held, which Relogin sends with its login.
    if (udid) mUdid = udid;
}

void GameSession::SetHomeServer(const char* base) {
    ServerRequestManager* server = ServerRequestManager::Instance();
    server->SetServer(base);
    // As the request manager holds it (cut to its capacity).
    const char* held = server->GetServer();
    mHomeServer = held ? held : "";
}

bool GameSession::HasFreeSpace() { return GameServices::HasFreeSpace(); }

// Sends the constants request unless its path is already registered as loaded. The path carries
// the bundle version, so constants loaded for one version do not stop the request for another.
// With checkPending, a request still on its way also counts as enough.
void GameSession::RequestConstants(bool checkPending) {
    const std::string path = ConstantsPath();
    if (LoadedRequestRegistry::GetInstance()->Contains(path.c_str())) return;
    HttpMgr* http = HttpMgr::Instance();
    if (!http || (checkPending && http->IsPending(kConstantsRequest, 1))) return;
    GameRequests::SendConstants(GetAppGlue().AppGetBundleVersion());
}

void GameSession::Update(int32_t elapsedMs) {
    // Steps set in mpSteps take the place of the default dispatcher and popup scheduler.
    IGameFrameSteps& steps = mpSteps ? *mpSteps : gDefaultSteps;
    GameData* data = GameData::GetInstance();

    // 1-2: the frame's time and the frame-rate window.
    mFrameSeconds = float(elapsedMs) / 1000.0f;
    mTotalElapsed = GameText::AddSaturated(mTotalElapsed, elapsedMs);
    mbFirstFrameSeen = true;
    const int32_t frameMs = FrameMs(mFrameSeconds);
    mWindowMs = int32_t(float(mWindowMs) + mFrameSeconds * 1000.0f);
    ++mFramesInWindow;

    // 3: the network. A request advances a step a frame: the frames keep their pace meanwhile.
    HttpMgr::Poll();
    if (const HttpMgr* http = HttpMgr::Instance(); http && http->HasRequestsInFlight()) EAGLView::HoldPaceThisFrame();

    // 4: the client only counts down to the next match credit; the server sets the credits.
    const GameConstants* constants = GameConstants::GetInstance();
    // The countdown stands still while the credits are at their limit, and stops once it reaches 0
    // or falls below.
    if (data && constants && data->msToNextCredit > 0 && data->matchCredits < constants->mMatchCreditLimit)
        data->msToNextCredit = int32_t(float(data->msToNextCredit) - mFrameSeconds * 1000.0f);

    // 5-6: friends league and roulette.
    if (FriendsLeague* friends = data ? data->GetFriendsLeague() : nullptr) {
        if (friends->GetSecondsToReset() > 0) friends->Tick(frameMs);
    }
    if (RouletteData* roulette = data ? data->GetRoulette() : nullptr) {
        if (roulette->GetSecondsToReset() > 0) roulette->Tick(frameMs);
    }

    // 7: the frame rate over windows of just over a second.
    if (mWindowMs > 1000) {
        // With frames of 125 ms, eight make 1000 and the window stays open; the ninth makes 1125,
        // and 9 * 1000 / 1125 gives 8 frames a second. The divisor is always above 1000 here.
        mFrameRate = mFramesInWindow * 1000 / mWindowMs;
        mFramesInWindow = 0;
        mWindowMs = 0;
        // The sound engine is updated once per window, not once per frame.
        if (mpSoundEngine) mpSoundEngine->Update();
    }

    // 8: the social layer's logo message. A countdown that lands on 0 exactly is over too: it would
    // never be counted again.
    if (mMessageDismissCountdown > 0) {
        mMessageDismissCountdown = int32_t(float(mMessageDismissCountdown) - mFrameSeconds * 1000.0f);
        if (mMessageDismissCountdown <= 0) GetAppGlue().AppDismissNimbusMessage();
    }

    // 9: the constants, once the social layer knows the game server.
    if (!mbConstantsRequested && GetAppGlue().AppHasTempestServer()) {
        // Set before anything is sent, so this happens once per session even if the request is not
        // queued. The server base is set before the request is made.
        mbConstantsRequested = true;
        SetHomeServer(GetAppGlue().AppGetTempestServerURL());
        RequestConstants(false);
    }

    // 10: training, store and staff.
    if (data) {
        data->GetTraining()->Tick(frameMs);
        data->GetStore()->ExpirePromos();
        data->GetStaff()->Tick(frameMs);
        // Takes the running total, while the ticks above take this frame's share.
        data->GetStore()->UpdateRefresh(mTotalElapsed);
    }

    // 11: the UI runtime; a frame of 2 seconds or more counts as an ordinary one.
    IGameUi& ui = GetGameUi();
    ui.BeginFrame();
    if (QZ::Graphics::IOpenGLES11* gl = ui.GetGraphics()) gl->glClearDepthf(1.0f);
    ui.ResetDrawStatistics();
    ui.Update(mFrameSeconds * 1000.0f < float(kLongFrameMs) ? frameMs : kLongFrameStandInMs);
    ui.EndFrame();

    // 12: the disk alarm of a failed free-space check (the natives that need room ask) or of the
    // glue.
    if (!GameServices::IsDiskOk()) {
        GameUiCall("GotoAbortScreen");
        // The alarm is put back so that one failed check opens the abort screen once and not on
        // every frame.
        GameServices::SetDiskOk(true);
    }

    // 13-15: store items, the re-login, the HTTPS clients.
    if (mbStoreRefreshRequested) {
        GetAppGlue().AppRefreshStoreItems();
        mbStoreRefreshRequested = false;
    }
    // The flag is cleared inside Relogin, which leaves it set while a login is in progress, so the
    // next frame tries again.
    if (mbReloginRequested) Relogin();
    NSHttpsClient::Poll();

    // 16-18: answers, the HUD, popups.
    steps.RunDispatcher();
    // Read again because handling an answer may have replaced the game data; the pointer from the
    // start of the frame is not relied on after the steps.
    data = GameData::GetInstance();
    if (data && data->hudRefreshRequested) {
        GameUiCall("RefreshHud");
        data->hudRefreshRequested = false;
    }
    if (steps.RunPopupScheduler()) mPopupDelay = 500;

    // 19-20: the download batch and free-item awards.
    ReportDownloadBatch();
    data = GameData::GetInstance();
    // One award at a time, and only when nothing else is under way: ClaimFreeItemAward sets
    // freeItemsPending, which closes this condition until the flag is cleared.
    if (data && !data->freeItemsPending && !data->GetClaimedAward() && !data->serverMessagesPending &&
        !data->updating && !DownloadTracker::Instance()->IsActive())
        ClaimFreeItemAward(*data);
}

void GameSession::ClaimFreeItemAward(GameData& data) {
    const FreeItemAward* award = data.GetFirstFreeItemAward();
    if (!award) return;
    if (award->GetKind() == 1) {
        data.comingBackPending = true;
        data.SetClaimedAward(award->GetHook());
    }
    data.freeItemsPending = true;
    data.awardAmount = award->GetCount();
    GameRequests::SendFreeItemAward(award->GetItemId());
    // Removed last, since `award` points at this entry and its count and item id are read up to
    // here.
    data.RemoveFirstFreeItemAward();
}

// Tells the UI how a download batch ended. A batch still running returns early with `updating`
// set, so the next frame looks again; an error or completion clears it, so the outcome is reported
// once.
void GameSession::ReportDownloadBatch() {
    GameData* data = GameData::GetInstance();
    DownloadTracker* tracker = DownloadTracker::Instance();
    if (!data || !data->updating || !tracker->IsActive()) return;
    switch (tracker->GetState()) {
        case DownloadTracker::kStateGameError:
            GameUiCall("GameError", LocalisedText("izmv_client_unknown_err"), "true");
            break;
        case DownloadTracker::kStateNetworkError:
            GameUiCall("NetworkError", LocalisedText("izmv_client_no_connection"), "true");
            break;
        default:
            if (!tracker->IsBatchComplete()) return;
            GameUiCall("UpdateCompleted");
            tracker->ClearBatch();
            break;
    }
    data->updating = false;
}

// Carries out a requested re-login, or settles why none is sent: one is already pending, the
// account belongs to another session, the keystone id is missing, or nobody is logged in. Each of
// these clears the request; only a login in progress keeps it.
void GameSession::Relogin() {
    IAppGlue& glue = GetAppGlue();
    if (glue.AppIsLoginInProgress()) return;
    HttpMgr* http = HttpMgr::Instance();
    if (glue.AppIsUserLoggedIn()) {
        // One re-login at a time: the answer to the one in flight resumes the server.
        if (http && http->IsPending(kReloginRequest, 1)) {
            mbReloginRequested = false;
            return;
        }
        GameAccountInfo account;
        glue.AppGetAccountInfo(&account);
        if (account.mbOtherSession) {
            // Another person's: this session is over. Nothing of it goes out or is applied while
            // the game starts afresh for them.
            GameRequests::EndRound();
        } else if (!account.mpKeystoneId || !*account.mpKeystoneId) {
            glue.AppForceLoginScreen();
        } else {
            glue.AppUpdateAppUserRecord(false);
            // Nanoseconds to milliseconds: 1500000000 becomes 1500.
            const int64_t clientTime = int64_t(glue.AppGetClockNs() / 1000000.0);
            // Another person's re-login starts a round of theirs, no re-login of the old one.
            GameRequests::LoginAs(account.mpSocialUserId);
            // Set after LoginAs, which may end the old round, so the mark belongs to the round
            // this login is sent in.
            mbRoundRelogin = true;
            GameRequests::SendLogin(mUdid.c_str(), account.mpSocialUserId, account.mpLastHardwareId,
                                    account.mpKeystoneId, account.mpBundleVersion, account.mpAuthToken,
                                    account.mpSellId, clientTime, true);
        }
    } else {
        if (http) {
            // No login can be sent here, so the manager is reset and the server resumed at its
            // current base before the player is told there is no connection.
            http->Reset();
            http->ResumeServer(ServerRequestManager::Instance()->GetServer());
        }
        GameUiCall("NetworkError", LocalisedText("izmv_client_no_connection"), "true");
    }
    mbReloginRequested = false;
}

// Asks for what the game needs after a login. Team, objectives, staff and training are sent
// tracked, so they count in the batch ReportDownloadBatch watches. The constants are skipped if
// loaded or pending. The requests go out even without game data; only the flags need it.
void GameSession::RequestStartData() {
    RequestConstants(true);
    GameRequests::SendMyTeam(true);
    GameRequests::SendDailyReward();
    GameRequests::SendObjectives(true);
    GameRequests::SendStoreLoad();
    GameRequests::SendStaff(true);
    GameRequests::SendTraining(true);
    if (GameData* data = GameData::GetInstance()) {
        data->waitingForScreen = true;
        data->loginPending = false;
        data->startDataRequested = true;
    }
}

// Replaces the first match only: "%s" with "x" turns "%s and %s" into "x and %s". Null text gives
// an empty string and a null replacement removes the match. An empty pattern returns the text
// unchanged, as find would match it at position 0 and insert the replacement there.
std::string GameSession::ReplaceFirst(const char* text, const char* pattern, const char* replacement) {
    std::string result = text ? text : "";
    if (!pattern || !*pattern) return result;
    const size_t at = result.find(pattern);
    if (at != std::string::npos) result.replace(at, strlen(pattern), replacement ? replacement : "");
    return result;
}

// Picks a random line of the group and fills in the player names. An unknown or empty group gives
// the fixed error text, which also keeps the modulo below from dividing by zero.
std::string GameSession::GetSimulationMessage(int32_t group, const SimulationPlayer* first,
                                              const SimulationPlayer* second) const {
    if (group < 0 || size_t(group) >= mSimulationMessages.size() || mSimulationMessages[group].empty())
        return "GetSimulationMessage() error";
    const std::vector<std::string>& lines = mSimulationMessages[group];
    const std::string& line = lines[size_t(rand()) % lines.size()];
    // The common name wins over the surname; a missing player or name becomes empty text, so its
    // placeholder disappears.
    auto nameOf = [](const SimulationPlayer* player) -> std::string {
        if (!player) return "";
        if (player->mpCommonName && *player->mpCommonName) return player->mpCommonName;
        return player->mpSurname ? player->mpSurname : "";
    };
    const std::string name1 = nameOf(first);
    const std::string name2 = nameOf(second);
    // One pass over the line: a name holding a placeholder is not filled in again.
    static constexpr char kPlayer1[] = "#player1#";
    static constexpr char kPlayer2[] = "#player2#";
    std::string result;
    // For "#player1# to #player2#" with names "#player2#" and "Ray" the result is "#player2# to
    // Ray", since inserted text is never scanned. Each length is sizeof minus 1 to leave out the
    // terminating null. Near the end of the line compare looks only at the characters left, so a
    // cut-off placeholder is copied as it stands.
    for (size_t i = 0; i < line.size();) {
        if (line.compare(i, sizeof kPlayer1 - 1, kPlayer1) == 0) {
            result += name1;
            i += sizeof kPlayer1 - 1;
        } else if (line.compare(i, sizeof kPlayer2 - 1, kPlayer2) == 0) {
            result += name2;
            i += sizeof kPlayer2 - 1;
        } else {
            result += line[i++];
        }
    }
    return result;
}
