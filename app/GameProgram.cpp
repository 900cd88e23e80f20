#include "app/GameProgram.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "game/GameApplication.h"
#include "game/GameRequests.h"
#include "social/core/CoreController.h"
#include "game/IAppGlue.h"
#include "game/IGameUi.h"
#include "social/ui/KAPPAUIMainViewController.h"
#include "store/catalogue/DMGCatalogue.h"
#include "store/observer/MTXTransObserver.h"
#include "store/screens/MTXStoreController.h"
#include "core/runtime/Printf.h"
#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "core/runtime/UtfCodec.h"
#include "zin/vm/ZinHostCallbacks.h"

namespace ZORBMQ {

namespace Fdn = QZ::Platform::Foundation;

// Outside text on one line, readable in any language: valid UTF-8 as it is; control characters
// (C0, DEL and C1), bytes of invalid or over-long sequences, surrogates and the backslash as \xNN.
std::string Printable(std::string_view text) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned length = QZ::StdC::Utf::LeadLength(*p);
        uint32_t value = *p;
        bool valid = length != 0 && length <= size_t(end - p);
        for (unsigned i = 1; valid && i < length; ++i) {
            valid = (p[i] & 0xC0) == 0x80;
            value = value << 6 | (p[i] & 0x3F);
        }
        if (valid && length > 1) {
            value &= (1u << (5 * length + 1)) - 1;  // the lead byte's marker bits dropped
            constexpr uint32_t kShortest[5] = {0, 0, 0x80, 0x800, 0x10000};
            valid = value >= kShortest[length] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
        }
        if (valid && value >= 0x20 && value != 0x7F && value != '\\' && (value < 0x80 || value >= 0xA0)) {
            out.append(reinterpret_cast<const char*>(p), length);
            p += length;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", *p);
        out += escaped;
        ++p;
    }
    return out;
}

namespace {

void PrintLine(const char* what, const std::string& text) {
    std::printf("zorbmq: %s %s\n", what, text.c_str());
    std::fflush(stdout);
}

// The social services whose hosts the bundle's "SocialDeployment" names by environment row.
constexpr const char* kSocialServices[] = {"director", "assetCDN", "friends", "avatar"};
constexpr const char* kEnvironmentRows[] = {"dev", "int", "stage", "live"};

// The sink of the UI binding whose runtime is up; the host's print slot is a plain function.
TraceSink* gpTraceSink = nullptr;
// The store opener of that binding, for the host's command slot.
const std::function<void()>* gpOpenStore = nullptr;
constexpr char kTracePrefix[] = "ZinTrace: ";
// The runtime's own handler of the commands the program does not take, and the screenshot asked.
void (*gpHostCommand)(const char*, const char*) = nullptr;
std::string gScreenshotRequest;
constexpr size_t kMaxScreenshotName = 32;
constexpr int kMaxSocialLimit = 3600;

// A name that is a plain file name of its own: letters, digits, "-" and "_".
bool IsScreenshotName(const char* name) {
    const size_t length = std::strlen(name);
    if (length == 0 || length > kMaxScreenshotName) return false;
    for (const char* p = name; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '-' && *p != '_') return false;
    return true;
}

}  // namespace

void PrintTouch(const char* event, int32_t touch, float x, float y) {
    if (touch < 0) return;
    std::printf("zorbmq: touch %s %d at %.1f,%.1f\n", event, int(touch), static_cast<double>(x), static_cast<double>(y));
    std::fflush(stdout);
}

void ProgramGlue::AppHandleSystemEvent(bool launchFlag, int event, const char* data) {
    switch (event) {
        case 0:
            PrintLine(launchFlag ? "launch notification" : "push notification", Printable(data ? data : ""));
            break;
        case 1:
            // The token identifies the device to the push service: only its length is shown.
            PrintLine("device token of", std::to_string(strlen(data ? data : "") / 2) + " bytes");
            break;
        case 2:
            PrintLine("push registration failed:", Printable(data ? data : ""));
            break;
        default:
            break;
    }
    GlueContext::AppHandleSystemEvent(launchFlag, event, data);
}

void ProgramGlue::AppInitPlatformServices(void* launchOptions, void* viewController) {
    // Tests shorten the limits (the demo keeps its 40 s): the transfer limit, and the automatic
    // sign-in's whole wait apart from it. A value that is no limit is said and left.
    const GameApplication* game = GameApplication::GetInstance();
    const auto applyLimit = [game](const char* setting, const char* named, double& limit) {
        const char* value = game ? game->GetSettings().GetString(setting) : "";
        int seconds = 0;
        if (*value && ParseSocialLimit(value, seconds)) {
            limit = seconds;
            PrintLine(named, std::to_string(seconds) + " s");
        } else if (*value) {
            std::fprintf(stderr, "zorbmq: %s: not a limit in seconds (1 to %d): %s\n", setting, kMaxSocialLimit,
                         Printable(value).c_str());
        }
    };
    applyLimit("sociallimit", "social transfer limit", mSocialCore.GetController().dTransferLimit);
    applyLimit("signinlimit", "sign-in limit", mSocialCore.GetController().dSignInLimit);
    GlueContext::AppInitPlatformServices(launchOptions, viewController);
}

void ProgramGlue::AppOpenUrl(const char* url) {
    PrintLine("opened URL", Printable(url ? url : ""));
    GlueContext::AppOpenUrl(url);
}

ProgramUi::~ProgramUi() {
    if (gpTraceSink == &mSink) gpTraceSink = nullptr;
    if (gpOpenStore == &mOpenStore) gpOpenStore = nullptr;
    gScreenshotRequest.clear();
}

void ProgramUi::Init(uint32_t width, uint32_t height) {
    ZinGameUi::Init(width, height);
    gpTraceSink = &mSink;
    gpOpenStore = &mOpenStore;
    gZinHostCallbacks.Print = &ProgramUi::Print;
    if (gZinHostCallbacks.ExternalCommand != &ProgramUi::Command) gpHostCommand = gZinHostCallbacks.ExternalCommand;
    gZinHostCallbacks.ExternalCommand = &ProgramUi::Command;
}

std::string ProgramUi::TakeScreenshotRequest() { return std::exchange(gScreenshotRequest, std::string()); }

void ProgramUi::Command(const char* command, const char* argument) {
    if (command && argument && std::strcmp(command, "screenshot") == 0) {
        if (IsScreenshotName(argument)) gScreenshotRequest = argument;
        return;
    }
    if (command && argument && std::strcmp(command, "store") == 0) {
        if (std::strcmp(argument, "open") == 0 && gpOpenStore && *gpOpenStore) (*gpOpenStore)();
        return;
    }
    if (gpHostCommand) gpHostCommand(command, argument);
}

// Only the movie's traces are passed on; the host's other notes stay discarded.
void ProgramUi::Print(const char* format, ...) {
    char buffer[8192];
    va_list args;
    va_start(args, format);
    FormatStringV(buffer, sizeof buffer, format, args);
    va_end(args);
    if (!gpTraceSink || std::strncmp(buffer, kTracePrefix, sizeof kTracePrefix - 1) != 0) return;
    std::string text = buffer + sizeof kTracePrefix - 1;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    (*gpTraceSink)(text);
}

GameProgram::GameProgram(QZ::Platform::RunLoop& loop, Fdn::FoundationPaths paths, TraceSink traces)
    : mTraces(traces ? std::move(traces) : [](const std::string& text) { PrintLine("trace", Printable(text)); }),
      mFoundation(loop, std::move(paths)),
      mApplication(mFoundation),
      mpGameWindow(std::make_shared<QZ::Platform::UI::Window>(QZ::Platform::UI::Rect::Make(0, 0, 1, 1))),
      mServices(mFoundation),
      mPaymentQueue(mFoundation),
      mSocial(mFoundation),
      mBroker(mSocial, mFoundation, mServices),
      mStore(mSocial, mFoundation, mApplication),
      mGlue(mSocial, mFoundation) {
    // The glue hands the key window to the social core as the game's when the services start.
    mApplication.MakeKeyAndVisible(mpGameWindow);
    // Web and mail links leave through the desktop's opener, each printed as the URLs the program
    // is asked to open are (the social interface's and the catalogue's do not pass the glue).
    mpDesktop = std::make_unique<QZ::Platform::UI::DesktopOpener>(loop);
    mApplication.SetUrlOpener([this](const std::string& url) {
        PrintLine("opened URL", Printable(url));
        return mpDesktop->Open(url);
    });
    mSocial.SetApplication(&mApplication);
    mSocial.SetPlatformServices(&mServices);
    mSocial.SetDataManager(&mBroker);
    // The upward hooks: the social interface's root, the purchase observer over the platform
    // store, and the store module's catalogue and store-screen entries.
    QZ::Social::InstallKappaUIRoot(mSocial, mSocial, mBroker, mApplication, mServices);
    mSocial.SetMTXObserverFactory(QZ::Store::MakeMTXObserverFactory(mPaymentQueue));
    mStore.InstallHooks();
    // The view layer's web views fetch nothing: the catalogue fetches its pages for them.
    mStore.Catalogue().SetFetchesPages(true);
    mGlue.SetApplication(&mApplication);
    mGlue.SetServices(&mServices);
    mGlue.SetSocialCore(&mSocial);
    mGlue.Install();
    mScreens.SetGlue(&mGlue);
    ScreensContext::Install(&mScreens);
    struct stat movie {};
    const std::string path = mFoundation.MainBundle().ResourcePath() + "/flash/MainMenu.big";
    const bool hasMovie = ::stat(path.c_str(), &movie) == 0 && S_ISREG(movie.st_mode);
    SetGameUi(hasMovie ? static_cast<IGameUi*>(&mUi) : &mPlainUi);
}

GameProgram::~GameProgram() {
    mFoundation.Loop().CancelTimers(this);
    SetGameUi(nullptr);
    ScreensContext::Install(nullptr);
    mScreens.SetGlue(nullptr);
}

void GameProgram::OpenStoreScreens() {
    QZ::Store::MTXStoreScreens& screens = mStore.StoreScreens();
    if (screens.Controller()) return;
    screens.OpenStore();
}

bool ParseSocialLimit(std::string_view text, int& seconds) {
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < 1 || value > kMaxSocialLimit)
        return false;
    seconds = value;
    return true;
}

bool IsServerOption(const std::string& url) { return GameRequests::IsServerBase(url.c_str()); }

void UseSocialServer(Fdn::FoundationContext& foundation, const std::string& url) {
    Fdn::Bundle& bundle = foundation.MainBundle();
    const Fdn::Value& named = bundle.ObjectForInfoDictionaryKey("SocialDeployment");
    Fdn::Dictionary deployment = named.IsDictionary() ? named.GetDictionary() : Fdn::Dictionary();
    for (const char* service : kSocialServices) {
        Fdn::Dictionary rows;
        for (const char* row : kEnvironmentRows) rows.Set(row, Fdn::Value(url));
        deployment.Set(service, Fdn::Value(std::move(rows)));
    }
    bundle.SetInfoValue("SocialDeployment", Fdn::Value(std::move(deployment)));
    // The catalogue service too: its page, its login and the product links the screens open.
    bundle.SetInfoValue("MGServerAddr", Fdn::Value(url));
}

}  // namespace ZORBMQ
