/*
 * Carries the game through the framework's life cycle, from module creation to shutdown. Init
 * finds the framework modules, reads settings and options, creates the GL view, starts the UI host
 * and then the session; later steps rely on pointers and settings left by earlier ones. After that
 * the class passes frames, touches, notifications and focus changes on to the session, the UI and
 * the app glue. Shutdown takes the listeners off and releases what Init set up, stopping the UI
 * host while the display still exists. The volumes live in a small options file, read at start and
 * written on entering the background and at shutdown.
 */
#include "game/GameApplication.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "core/io/FileStream.h"
#include "core/io/PathString.h"
#include "core/io/RegularFile.h"
#include "core/io/Volume.h"
#include "core/settings/SettingsParser.h"
#include "framework/app/ModuleManager.h"
#include "framework/app/ModuleRegistry.h"
#include "framework/audio/SoundEngine.h"
#include "framework/dovozeda/LogViewer.h"
#include "framework/dovozeda/ToolManager.h"
#include "game/GameOptions.h"
#include "game/GameSession.h"
#include "game/IAppGlue.h"
#include "game/IGameUi.h"
#include "graphics/GraphicsContext.h"
#include "graphics/GraphicsContextFactory.h"
#include "graphics/IOpenGLES11.h"
#include "net/game/DownloadCache.h"
#include "net/game/HttpMgr.h"
#include "net/game/ServerRequestManager.h"
#include "platform/shell/StartupPhases.h"

namespace {

// Set when the module is created and cleared by the destructor; it does not own the application.
GameApplication* gApplication = nullptr;

// Telemetry of the matches played since the last foreground.
constexpr int kEventMatchesSinceForeground = 1545;
constexpr int kKeyReason = 15;
constexpr int kEventUrlInBackground = 10010;

// A function-local static is built on first use, so an override can be stored before the
// application exists.
std::map<std::string, std::string>& SettingOverrides() {
    static std::map<std::string, std::string> overrides;
    return overrides;
}

QZMCore::IModuleInstance* CreateGameApplication(ICoreAllocator* allocator, QZMCore::ISystem*) {
    QZMCore::IModuleInstance* module = QZMCore::NewModule<GameApplication>(allocator);
    // Published before Init has run, so GetInstance can answer an application whose modules are
    // not found yet.
    gApplication = static_cast<GameApplication*>(module);
    return module;
}

// An empty answer means there is no documents folder; loading and saving both stop on it.
std::string OptionsPath() {
    QZ::IO::PathString documents;
    if (!QZ::IO::GetDocumentsPath(documents)) return "";
    std::string path = documents.c_str();
    if (!path.empty() && path.back() != '/') path += '/';
    return path + GameApplication::kOptionsFile;
}

int32_t ReadLittleEndian(const uint8_t* bytes) {
    // Each byte is widened to unsigned before the shift, so a top byte of 128 or more is not
    // shifted into the sign of an int. Four bytes of 255 read as -1, which VolumeOrDefault then
    // replaces.
    return int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
}

// The reverse of ReadLittleEndian, which keeps the file independent of the processor's byte order:
// 100 is stored as the bytes 100, 0, 0, 0.
void WriteLittleEndian(uint8_t* bytes, int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(uint32_t(value) >> (8 * i));
}

int32_t VolumeOrDefault(int32_t volume) {
    // Both ends are valid, 0 being silence. A value outside is replaced, not clamped: 101 gives
    // the default, not 100.
    return volume >= 0 && volume <= 100 ? volume : GameApplication::kDefaultVolume;
}

const char* PlatformText(const QZ::Flare::NotificationData* data) {
    // The platform data must be a std::string when it is set, as the cast cannot check it. The
    // text returned belongs to the notification data, so it must be used while that lives.
    const auto* queued = static_cast<const std::string*>(data->mpPlatformData);
    return queued ? queued->c_str() : data->mText.c_str();
}

}  // namespace

void GameApplication::Register(bool autoCreate) {
    QZMCore::ModuleRegistry::Register(kKey, QZMCore::ModuleRegistryEntry(&CreateGameApplication, kModuleId, kKey,
                                                                         kDescription, autoCreate ? 1 : 0));
}

GameApplication* GameApplication::GetInstance() { return gApplication; }

GameApplication::~GameApplication() {
    // The test keeps an application that is destroyed late from clearing the pointer to a newer
    // one.
    if (gApplication == this) gApplication = nullptr;
}

void GameApplication::LoadOptions() {
    GameOptions& options = GameOptions::Get();
    const std::string path = OptionsPath();
    if (path.empty()) return;
    // A missing file is created empty, as on the first start; one that cannot be opened keeps the
    // volumes as they are, and one that is no regular file is kept aside.
    const int file = QZ::IO::OpenRegularFile(path.c_str(), O_RDONLY | O_CREAT, 0600);
    if (file < 0) {
        // errno is read straight after the open, before another call can change it.
        if (errno == EINVAL) QZ::IO::KeepDamagedFileAside(path, "not a regular file");
        return;
    }
    // The defaults go in before the read, so an empty or short file leaves both volumes at the
    // default rather than one of them read and one not.
    options.mEffectsVolume = kDefaultVolume;
    options.mMusicVolume = kDefaultVolume;
    uint8_t bytes[8];
    size_t total = 0;
    while (total < sizeof bytes) {
        // A read may deliver fewer bytes than asked, so the loop goes on until it has all eight;
        // end of file and an error both end it.
        const ssize_t got = read(file, bytes + total, sizeof bytes - total);
        if (got <= 0) break;
        total += size_t(got);
    }
    close(file);
    if (total < sizeof bytes) return;
    options.mEffectsVolume = VolumeOrDefault(ReadLittleEndian(bytes));
    options.mMusicVolume = VolumeOrDefault(ReadLittleEndian(bytes + 4));
}

void GameApplication::SaveOptions() {
    const std::string path = OptionsPath();
    if (path.empty()) return;
    uint8_t bytes[8];
    // The effects volume comes first and the music volume four bytes later, the order LoadOptions
    // expects.
    WriteLittleEndian(bytes, GameOptions::Get().mEffectsVolume);
    WriteLittleEndian(bytes + 4, GameOptions::Get().mMusicVolume);
    // Written beside and renamed over, so an interrupted save never leaves a short file.
    const std::string temporary = path + ".tmp";
    const int file = QZ::IO::OpenRegularFile(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0) return;
    const bool written = write(file, bytes, sizeof bytes) == ssize_t(sizeof bytes);
    // Closed in a statement of its own, so the descriptor is released even when the write failed;
    // an error reported by close also counts as a failed save.
    const bool closed = close(file) == 0;
    // The rename happens only after a full write and a clean close. Otherwise the temporary file
    // is removed below and the earlier options stay in place.
    if (written && closed && rename(temporary.c_str(), path.c_str()) == 0) return;
    unlink(temporary.c_str());
}

// The reference binds only to an IModule pointer, so Shutdown passes a copy of its typed member
// and then sets that member to null itself.
void GameApplication::ReleaseModule(QZMCore::IModule*& module) {
    if (module && mpModuleManager) mpModuleManager->ReleaseModule(module);
    module = nullptr;
}

// A missing module, view or tool manager does not end Init: its pointer stays null, the code that
// uses it tests for that, and the result is still true.
bool GameApplication::Init(QZMCore::ISystem* system, const QZMCore::ModuleInfo* info, ICoreAllocator* allocator) {
    // 1-2.
    ApplicationBase::Init(system, info, allocator);
    if (mpSystem) mpSystem->SetFpsLimit(kFps);

    // 3-4: the framework modules the game runs on.
    QZMCore::RegisterDeviceModule();
    // The modules are registered before the FindModule calls below ask for them by id.
    QZMCore::RegisterDisplayModule(0);
    QZMCore::RegisterTouchScreenModule();
    QZMCore::RegisterNotificationModule();
    if (mpModuleManager) {
        mpDevice = static_cast<QZMCore::IDevice*>(mpModuleManager->FindModule(QZMCore::kDeviceModuleId, 0));
        if (mpDevice) mpDevice->AddOrientationListener(this);
        mpDisplay = static_cast<QZMCore::IDisplay*>(mpModuleManager->FindModule(QZMCore::kDisplayModuleId, 0));
        // Without a reported touch screen the pointer stays null and no touch listener is added.
        if (mpSystem && mpSystem->GetPropertyInt("sys.touchScreenCount") >= 1) {
            mpTouchScreen = static_cast<QZ::Flare::ITouchScreen*>(
                mpModuleManager->FindModule(QZMCore::kTouchScreenModuleId, 0));
        }
        mpNotification = static_cast<QZ::Flare::INotification*>(
            mpModuleManager->FindModule(QZMCore::kNotificationModuleId, 0));
    }
    // Comes after the device is looked up, since GetDeviceLanguage answers an empty text without
    // one. Shutdown takes the host back.
    Localization::SetHost(this);

    // 5-6: settings and options.
    {
        const QZ::Platform::Startup::Phase phase("bundle-settings");
        ReadSettings();
        // Applied after the file is read, so an override wins over the bundled value, and before
        // the settings are first used below.
        for (const auto& [key, value] : SettingOverrides()) mSettings.SetString(key.c_str(), value.c_str());
        LoadOptions();
    }

    // 7: graphics.
    std::optional<QZ::Platform::Startup::Phase> graphicsPhase(std::in_place, "gl-context");
    // Each step needs the one before it, and the chain stops at the first that fails. mpGl then
    // stays null, and OnDisplayResize does nothing.
    if (mpDisplay && mpDisplay->IsApiSupported(QZMCore::kDisplayApiOpenGLES11) &&
        mpDisplay->CreateView(QZMCore::kDisplayApiOpenGLES11) &&
        mpDisplay->CreateGraphics(QZ::Graphics::kContextOpenGLES11)) {
        mpGl = static_cast<QZ::Graphics::IOpenGLES11*>(mpDisplay->GetGraphicsInterface(QZ::Graphics::kIOpenGLES11Name));
        GameSession::GetInstance()->SetGraphics(mpGl);
    }
    graphicsPhase.reset();

    // 8: the debug tools.
    mbUseTools = mSettings.GetBool("useTools");
    if (mbUseTools && mpAllocator) {
        mpToolManager = QZ::Allocator::NewObject<ToolManager>(mpAllocator, "GameApplication/ToolManager", mpAllocator);
        if (mpToolManager) {
            // The tools' ini names its device sections after the device's name, not its model.
            const char* device = mpSystem ? mpSystem->GetPropertyString("sys.dev.name") : nullptr;
            const char* platform = mpSystem ? mpSystem->GetPropertyString("sys.os.stdname") : nullptr;
            mpToolManager->LoadSettings(device ? device : "", platform ? platform : "");
            mpToolManager->Init();
            // Shutdown removes this listener again before it deletes the manager, so no update
            // reaches a freed object.
            AddUpdateListener(mpToolManager);
            if (mSettings.GetBool("useLogViewer")) {
                auto* plugin = QZ::Allocator::NewObject<QZMLogViewerRuntime::LogViewerPlugin>(
                    mpAllocator, "GameApplication/LogViewer", "LogViewer");
                if (plugin) mpToolManager->AddTool(plugin);
            }
        }
    }

    // 9-11: listeners, the UI host, the game's natives.
    if (mpTouchScreen) mpTouchScreen->AddListener(this);
    if (mpNotification) mpNotification->AddListener(this);
    if (mpDisplay) mpDisplay->AddDisplayListener(this);
    {
        const QZ::Platform::Startup::Phase phase("movie");
        // Runs after the graphics step because the host is handed mpGl and the display's size.
        StartUiHost();
        GetGameUi().RegisterLocalManagerObject();
    }

    // 12-13.
    AddUpdateListener(this);
    AddLifeCycleListener(this);
    AddMemoryListener(this);
    if (mpDisplay) {
        // The first projection is set by hand; later sizes arrive through OnDisplaySizeChanged.
        OnDisplayResize(mpDisplay->GetWidth(), mpDisplay->GetHeight());
        mpDisplay->SetOrientation(QZMCore::kDisplayLandscape);
    }

    // 14-16: the session, the servers, the options of the settings.
    std::optional<QZ::Platform::Startup::Phase> sessionPhase(std::in_place, "session-network");
    GameSession* session = GameSession::GetInstance();
    if (mpDevice) session->SetUdid(mpDevice->GetUniqueId());
    HttpMgr::Instance();
    // The servers, the request key, the timeouts and the answer limits are all set before
    // session->Start() at the end of Init.
    session->SetHomeServer(mSettings.GetString("gameserver"));
    // The request key's constants, shared with the game server.
    ServerRequestManager::Instance()->LoadRequestKeySettings(mSettings);
    AssetCache::Instance()->SetServer(mSettings.GetString("cacheserver"));
    AssetCache::Instance()->SetIndexFile("cache.json");
    AvatarCache::Instance()->SetServer(mSettings.GetString("avatarserver"));
    AvatarCache::Instance()->SetIndexFile("avatars.json");
    GameOptions::Get().mbUnlockAll = mSettings.GetBool("unlockall");
    const int32_t timeout = mSettings.GetInt("timeout");
    const int32_t retryTimeout = mSettings.GetInt("rtimeout");
    if (HttpMgr* http = HttpMgr::Instance()) {
        // Zero or a negative number counts as not set, each on its own: a timeout of 30 with a
        // retry timeout of 0 gives 30 and the default retry timeout.
        http->SetTimeouts(timeout > 0 ? timeout : HttpMgr::kDefaultTimeout,
                          retryTimeout > 0 ? retryTimeout : HttpMgr::kDefaultRetryTimeout);
        http->LoadAnswerLimit(mSettings);
    }
    AssetCache::Instance()->LoadAnswerLimit(mSettings);
    AvatarCache::Instance()->LoadAnswerLimit(mSettings);
    // Ended by reset instead of a closing brace, so that session stays in scope for the start
    // below.
    sessionPhase.reset();

    // 17-19: the glue, the game, the device model.
    IAppGlue& glue = GetAppGlue();
    void* launchOptions = nullptr;
    if (mpSystem) launchOptions = reinterpret_cast<void*>(mpSystem->GetLaunchOptions());
    // "sys.os.viewcontroller" holds the address of the framework's root view controller, which
    // is no view-layer controller: the glue, which presents view-layer controllers over the one
    // it is given, gets none (its text, taken for one, was called into when the social
    // interface closed).
    {
        const QZ::Platform::Startup::Phase phase("social-start");
        glue.AppInitPlatformServices(launchOptions, nullptr);
        glue.AppSetLandscapeOrientation(0);
        glue.AppShowSplash();
    }
    {
        const QZ::Platform::Startup::Phase phase("session-audio");
        // The session starts only after the glue has set up its platform services.
        session->Start();
    }
    if (mpSystem) mDeviceModel = mpSystem->GetPropertyString("sys.dev.model");
    return true;
}

void GameApplication::OverrideSetting(const std::string& key, const std::string& value) {
    // An empty value takes the override away rather than setting an empty text. Init copies the
    // overrides into the settings, so a change made after it does not reach the running
    // application.
    if (value.empty()) SettingOverrides().erase(key);
    else SettingOverrides()[key] = value;
}

void GameApplication::ReadSettings() {
    QZ::IO::PathString resources;
    if (!GetResourceFolderPath(resources)) return;
    std::string path = resources.c_str();
    if (!path.empty() && path.back() != '/') path += '/';
    path += kSettingsFile;
    QZ::IO::FileStream stream(path.c_str());
    // Without a resource folder or a settings file the method returns quietly, and Init carries
    // on.
    if (!stream.Open(QZ::IO::kAccessFlagRead, QZ::IO::kCDOpenExisting)) return;
    mSettings.Init(mpAllocator);
    // Copies: the parser writes into the store that holds the names.
    const std::string platform = mpDevice ? mpDevice->GetOsName() : "";
    const std::string model = mpDevice ? mpDevice->GetModel() : "";
    QZMCore::SettingsParser parser(mpAllocator);
    parser.Parse(&stream, mSettings, platform.c_str(), model.c_str());
    stream.Close();
}

void GameApplication::StartUiHost() {
    IGameUi& ui = GetGameUi();
    // Makes a second call harmless: the listeners and the movie are not added twice.
    if (ui.IsInitialised()) return;
    // The font scaler is FreeType, which allocates on its own: the hooks have nothing to set.
    ui.SetFontScalerMemoryHooks();
    ui.SetGraphics(mpGl);
    ui.SetAllocator(mpAllocator);
    // Graphics and allocator are handed over before Init; without a display the size is 0 by 0.
    ui.Init(mpDisplay ? mpDisplay->GetWidth() : 0, mpDisplay ? mpDisplay->GetHeight() : 0);
    ui.AddListener();
    ui.SetShouldLoop(true);
    ui.SetupRenderState();
    ui.ImageCacheInit();
    if (mpDisplay && ui.GetDisplayListener()) mpDisplay->AddDisplayListener(ui.GetDisplayListener());
    ui.InstallBitmapDrawer();
    ui.LoadMovie("MainMenu");
    ui.SetShouldLoop(true);
}

void GameApplication::StopUiHost() {
    IGameUi& ui = GetGameUi();
    if (ui.IsInitialised()) {
        // Needs the display, so Shutdown calls this method before it releases that module.
        if (mpDisplay && ui.GetDisplayListener()) mpDisplay->RemoveDisplayListener(ui.GetDisplayListener());
        ui.RemoveListener();
        ui.Shutdown();
    }
    // Outside the test: the image cache is emptied even when the host was never initialised.
    ui.ImageCacheClear();
}

void GameApplication::ReportMatchesSinceForeground() {
    GameSession* session = GameSession::Peek();
    // A negative count marks the time in the background, after the count was reported. A Shutdown
    // from there sends nothing again, while a count of 0 in the foreground is still sent.
    if (!session || session->mMatchesSinceForeground < 0) return;
    const std::string count = std::to_string(session->mMatchesSinceForeground);
    GetAppGlue().AppTrackEvent1(kEventMatchesSinceForeground, kKeyReason, count.c_str());
    session->mMatchesSinceForeground = 0;
}

void GameApplication::Shutdown() {
    // 1-2.
    ReportMatchesSinceForeground();
    GetAppGlue().AppShutdownServices(0);
    RemoveLifeCycleListener(this);
    RemoveUpdateListener(this);
    RemoveMemoryListener(this);

    // 3-6: device, options, the game, the UI host.
    if (mpDevice) mpDevice->RemoveOrientationListener(this);
    QZMCore::IModule* module = mpDevice;
    ReleaseModule(module);
    mpDevice = nullptr;
    SaveOptions();
    GameSession::Destroy();
    // The call goes to the UI while its host is still running; StopUiHost comes right after.
    GameUiCall("Destroy");
    StopUiHost();

    // 7: display, touch screen, push notifications.
    if (mpDisplay) mpDisplay->RemoveDisplayListener(this);
    module = mpDisplay;
    ReleaseModule(module);
    mpDisplay = nullptr;
    // The GL interface was obtained from the display, so it is dropped together with it.
    mpGl = nullptr;
    if (mpTouchScreen) mpTouchScreen->RemoveListener(this);
    module = mpTouchScreen;
    ReleaseModule(module);
    mpTouchScreen = nullptr;
    if (mpNotification) mpNotification->RemoveListener(this);
    module = mpNotification;
    ReleaseModule(module);
    mpNotification = nullptr;

    // 8-9: tools, settings.
    if (mpToolManager) {
        RemoveUpdateListener(mpToolManager);
        mpToolManager->Shutdown();
        QZ::Allocator::DeleteObject(mpAllocator, mpToolManager);
        mpToolManager = nullptr;
    }
    Localization::SetHost(nullptr);
    // The settings are emptied while they still have their allocator; Init with null then detaches
    // them from it.
    mSettings.Clear();
    mSettings.Init(nullptr);
    // The base goes last, as the steps above still use its module manager and allocator.
    ApplicationBase::Shutdown();
}

void GameApplication::Update(QZMCore::IApplication*) {
    const double now = GetAppGlue().AppGetClockNs();
    // On the first frame there is no earlier time, so the elapsed time is 0 instead of the whole
    // clock value.
    if (mPreviousTime == 0.0) mPreviousTime = now;
    // Nanoseconds to whole milliseconds, fraction dropped: 16600000 gives 16, and the frame rate
    // below becomes 62.5.
    const int32_t elapsed = int32_t(float((now - mPreviousTime) / 1000000.0));
    mPreviousTime = now;
    GameSession::GetInstance()->Update(elapsed);
    mFrameRate = 1000.0f / float(elapsed);
}

void GameApplication::OnDisplayResize(uint32_t width, uint32_t height) {
    // A width of 0 would divide by zero in the ratio.
    if (!mpGl || width == 0) return;
    const float ratio = float(height) / float(width);
    mpGl->glViewport(0, 0, GLsizei(width), GLsizei(height));
    mpGl->glMatrixMode(GL_PROJECTION);
    mpGl->glLoadIdentity();
    // glFrustumf multiplies the current matrix, hence the identity before it. The width always
    // spans -1 to 1 and the height follows the ratio: 960 by 640 gives about -0.67 to 0.67.
    mpGl->glFrustumf(-1.0f, 1.0f, -ratio, ratio, 1.0f, 100.0f);
    mpGl->glMatrixMode(GL_MODELVIEW);
    mpGl->glLoadIdentity();
}

void GameApplication::OnDisplaySizeChanged(QZMCore::IDisplay*, uint32_t width, uint32_t height) {
    OnDisplayResize(width, height);
}

void GameApplication::OnDeviceOrientationChanged(QZMCore::IDevice*, int32_t orientation) {
    // Only 8 and 2 turn the display; any other value leaves the last orientation standing.
    if (orientation == 8) {
        if (mpDisplay) mpDisplay->SetOrientation(QZMCore::kDisplayLandscape);
        GetAppGlue().AppSetLandscapeOrientation(1);
    } else if (orientation == 2) {
        if (mpDisplay) mpDisplay->SetOrientation(QZMCore::kDisplayLandscapeFlipped);
        GetAppGlue().AppSetLandscapeOrientation(0);
    }
}

void GameApplication::OnTouchBegan(QZ::Flare::ITouchScreen*, uint32_t touch, float x, float y) {
    // The UI follows one finger at a time, and -1 means none. If touch 3 is down, touch 4 is
    // ignored, with its moves and its end, until 3 ends or is cancelled.
    if (mPendingTouch != -1) return;
    mPendingTouch = int32_t(touch);
    GetGameUi().TouchBegan(0, int32_t(touch), x, y);
}

void GameApplication::OnTouchMoved(QZ::Flare::ITouchScreen*, uint32_t touch, float x, float y) {
    if (int32_t(touch) != mPendingTouch) return;
    GetGameUi().TouchMoved(0, int32_t(touch), x, y);
}

void GameApplication::OnTouchEnded(QZ::Flare::ITouchScreen*, uint32_t touch, float x, float y) {
    if (int32_t(touch) != mPendingTouch) return;
    GetGameUi().TouchEnded(0, int32_t(touch), x, y);
    // Freed only when the followed touch ends or is cancelled, so the next finger can be taken.
    mPendingTouch = -1;
}

void GameApplication::OnTouchCancelled(QZ::Flare::ITouchScreen*, uint32_t touch, float x, float y) {
    if (int32_t(touch) != mPendingTouch) return;
    GetGameUi().TouchCancelled(0, int32_t(touch), x, y);
    mPendingTouch = -1;
}

void GameApplication::OnPushNotification(QZ::Flare::INotification*, const QZ::Flare::NotificationData* data) {
    // The first argument tells the glue whether the app was in the background when the push
    // arrived; OnLaunchNotification passes true instead.
    GetAppGlue().AppHandleSystemEvent(mbInBackground, 0, PlatformText(data));
}

void GameApplication::OnLaunchNotification(QZ::Flare::INotification*, const QZ::Flare::NotificationData* data) {
    GetAppGlue().AppHandleSystemEvent(true, 0, data->mText.c_str());
}

void GameApplication::OnDeviceToken(QZ::Flare::INotification*, const QZ::Flare::NotificationData* data) {
    // Event 1 goes out for code 0 and event 2 for other codes; the text goes along in both cases.
    GetAppGlue().AppHandleSystemEvent(false, data->mCode == 0 ? 1 : 2, data->mText.c_str());
}

void GameApplication::OnOpenUrl(QZ::Flare::INotification*, const QZ::Flare::NotificationData* data) {
    // Only the tracking depends on the background; the URL is opened either way.
    if (mbInBackground) GetAppGlue().AppTrackEvent0(kEventUrlInBackground);
    GetAppGlue().AppOpenUrl(PlatformText(data));
}

void GameApplication::OnLaunch() {
    mbInBackground = false;
    // Peek may answer null when there is no session yet; the music flag then keeps its value.
    if (SoundEngine* sound = GameSession::Peek() ? GameSession::Peek()->GetSoundEngine() : nullptr)
        GameOptions::Get().mbMusicHeldBack = sound->IsOtherAudioPlaying();
}

void GameApplication::OnActivate() { mbInBackground = false; }

void GameApplication::OnEnterForeground() {
    GameSession* session = GameSession::Peek();
    if (SoundEngine* sound = session ? session->GetSoundEngine() : nullptr) {
        sound->RefreshAudioSession(false);
        GameOptions::Get().mbMusicHeldBack = sound->IsOtherAudioPlaying();
        sound->Resume();
        sound->ResumeAll();
        // The option runs from 0 to 100 and the engine gets a fraction: 70 becomes 0.7.
        sound->SetVolume(session->GetSoundId("background_music.mp3"), float(GameOptions::Get().mMusicVolume) / 100.0f);
    }
    mPendingTouch = -1;
    GameUiCall("OnFocusChanged", "true");
    // Starts a new count, ending the -1 that OnEnterBackground left.
    if (session) session->mMatchesSinceForeground = 0;
    GetAppGlue().AppClearBadge();
    GetAppGlue().AppOnForeground();
}

void GameApplication::OnEnterBackground() {
    mbInBackground = true;
    // Sent whether or not a finger is down, with -1 for touch and position. Clearing mPendingTouch
    // next makes the handlers drop what still arrives from a finger held across the switch.
    GetGameUi().TouchEnded(0, -1, -1.0f, -1.0f);
    mPendingTouch = -1;
    GameSession* session = GameSession::Peek();
    if (SoundEngine* sound = session ? session->GetSoundEngine() : nullptr) sound->Suspend();
    GameUiCall("OnFocusChanged", "false");
    ReportMatchesSinceForeground();
    // Must follow the report, which skips negative counts; the other way round the matches would
    // be lost.
    if (session) session->mMatchesSinceForeground = -1;
    // Saved here as well as in Shutdown, since the system may end an app in the background without
    // calling it.
    SaveOptions();
    GetGameUi().ImageCacheClear();
    GetAppGlue().AppOnBackground();
    GetAppGlue().AppFlushOnBackground();
}

void GameApplication::OnLowMemory(QZMCore::IApplication*) { GetGameUi().ImageCacheClear(); }

// Empty without a device, so also after Shutdown has released it.
const char* GameApplication::GetDeviceLanguage() { return mpDevice ? mpDevice->GetLanguage() : ""; }
