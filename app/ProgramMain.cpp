// The zorbmq program: the Linux launch of the application. It reads the host's options, sets up the
// folders, starts the application delegate (off screen, or in a window when an X server is named
// by DISPLAY), runs the main run loop until the life cycle has terminated, and writes the last
// frame as a PNG file when asked.

#include "app/ProgramMain.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/GameProgram.h"
#include "app/KeyRouter.h"
#include "app/ViewLayer.h"
#include "core/io/RegularFile.h"
#include "core/io/Volume.h"
#include "framework/app/AppDelegate.h"
#include "framework/app/AppModules.h"
#include "framework/app/MessageServer.h"
#include "framework/device/PlatformOrientation.h"
#include "framework/display/Display.h"
#include "framework/display/EAGLView.h"
#include "game/GameApplication.h"
#include "graphics/DisplayContextFactory.h"
#include "platform/foundation/FoundationContext.h"
#include "platform/gl/EglConnection.h"
#include "platform/image/PngWriter.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/shell/StartupPhases.h"
#include "platform/storekit/PaymentQueue.h"
#include "platform/uikit/AlertView.h"

#ifndef QZ_VERSION
#define QZ_VERSION "0.0.0"
#endif

namespace {

constexpr uint32_t kMaxScreenSide = 8192;

struct Options {
    const char* mpBundle = nullptr;
    const char* mpDocuments = nullptr;
    const char* mpCaches = nullptr;
    const char* mpScreenshot = nullptr;
    const char* mpScreenshots = nullptr;  // the folder of the pictures the movie asks for
    const char* mpStoreScript = nullptr;
    const char* mpNib = nullptr;
    const char* mpGameServer = nullptr;
    const char* mpSocialServer = nullptr;
    const char* mpSocialLimit = nullptr;
    const char* mpSignInLimit = nullptr;
    std::vector<const char*> mOpenUrls;  // handed to the application after launch, in order
    uint64_t mnFrames = 0;  // 0: until the application ends
    uint32_t mWidth = 320;
    uint32_t mHeight = 480;
};

void PrintUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: zorbmq [options]\n"
                 "  --bundle DIR        the bundle's resources (default: the program's folder)\n"
                 "  --documents DIR     the Documents folder (default: $XDG_DATA_HOME/zorbmq)\n"
                 "  --caches DIR        the Caches folder (default: $XDG_CACHE_HOME/zorbmq)\n"
                 "  --frames N          stop after N frames\n"
                 "  --game-server URL   the game server for this run (https://host[:port])\n"
                 "  --nib NAME          show MainBundle/nibs/NAME.json over the game's frame\n"
                 "  --open-url URL      ask the application to open URL (repeatable)\n"
                 "  --screenshot FILE   write the last frame as a PNG file\n"
                 "  --screenshots DIR   write DIR/NAME.png when the movie asks for screenshot NAME\n"
                 "  --signin-limit S    the automatic sign-in's whole wait for this run, in seconds (1-3600)\n"
                 "  --size WxH          the portrait screen in pixels (default 320x480)\n"
                 "  --social-limit S    the social transfer limit for this run, in seconds (1-3600)\n"
                 "  --social-server URL every social host for this run (https://host[:port])\n"
                 "  --store-script FILE the store simulator's script (JSON), checked at start\n");
}

template <typename T>
bool ParseNumber(const char* text, const char* end, T& value) {
    const auto result = std::from_chars(text, end, value);
    return result.ec == std::errc() && result.ptr == end;
}

bool ParseSize(const char* text, uint32_t& width, uint32_t& height) {
    const char* x = std::strchr(text, 'x');
    if (!x || !ParseNumber(text, x, width) || !ParseNumber(x + 1, text + std::strlen(text), height)) return false;
    return width >= 1 && height >= 1 && width <= kMaxScreenSide && height <= kMaxScreenSide;
}

// False (with a message) for an unknown option or a bad value.
bool ParseOptions(int argc, char** argv, Options& options, bool& help) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            help = true;
            return true;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "zorbmq: unknown option or missing value: %s\n", argv[i]);
            return false;
        }
        const char* value = argv[++i];
        bool valid = true;
        if (option == "--bundle") {
            options.mpBundle = value;
        } else if (option == "--documents") {
            options.mpDocuments = value;
        } else if (option == "--caches") {
            options.mpCaches = value;
        } else if (option == "--screenshot") {
            options.mpScreenshot = value;
            valid = *value != '\0';
        } else if (option == "--screenshots") {
            options.mpScreenshots = value;
            valid = *value != '\0';
        } else if (option == "--frames") {
            valid = ParseNumber(value, value + std::strlen(value), options.mnFrames) && options.mnFrames > 0;
        } else if (option == "--open-url") {
            options.mOpenUrls.push_back(value);
            valid = *value != '\0';
        } else if (option == "--size") {
            valid = ParseSize(value, options.mWidth, options.mHeight);
        } else if (option == "--nib") {
            options.mpNib = value;
            valid = *value != '\0';
        } else if (option == "--game-server") {
            options.mpGameServer = value;
            valid = ZORBMQ::IsServerOption(value);
        } else if (option == "--social-server") {
            options.mpSocialServer = value;
            valid = ZORBMQ::IsServerOption(value);
        } else if (option == "--social-limit") {
            options.mpSocialLimit = value;
            int seconds = 0;
            valid = ZORBMQ::ParseSocialLimit(value, seconds);
        } else if (option == "--signin-limit") {
            options.mpSignInLimit = value;
            int seconds = 0;
            valid = ZORBMQ::ParseSocialLimit(value, seconds);
        } else if (option == "--store-script") {
            options.mpStoreScript = value;
            valid = *value != '\0';
        } else {
            std::fprintf(stderr, "zorbmq: unknown option %s\n", option.c_str());
            return false;
        }
        if (!valid) {
            std::fprintf(stderr, "zorbmq: bad value for %s: %s\n", option.c_str(), value);
            return false;
        }
    }
    return true;
}

// A store script that cannot be read or holds a mistake stops the program with the place named;
// `bytes` gets the script.
bool ReadStoreScript(const char* path, std::string& bytes) {
    const QZ::IO::FileRead read = QZ::IO::ReadRegularFile(path, 1u << 20, bytes);
    if (read != QZ::IO::FileRead::kRead) {
        std::fprintf(stderr, "zorbmq: --store-script %s: %s\n", path, QZ::IO::FileReadText(read));
        return false;
    }
    const auto checked = QZ::Platform::Store::PaymentQueue::CheckScript(bytes);
    if (!checked.Ok()) {
        std::fprintf(stderr, "zorbmq: --store-script %s: %s\n", path, checked.error.c_str());
        return false;
    }
    return true;
}

// The bundle named by --bundle must be there with its "MainBundle" folder.
bool CheckBundle(const char* bundle) {
    struct stat info {};
    const std::string main = std::string(bundle) + "/MainBundle";
    if (::stat(bundle, &info) != 0 || !S_ISDIR(info.st_mode)) {
        std::fprintf(stderr, "zorbmq: --bundle: no folder %s\n", bundle);
        return false;
    }
    if (::stat(main.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        std::fprintf(stderr, "zorbmq: --bundle: no folder %s\n", main.c_str());
        return false;
    }
    return true;
}

bool SetFolders(const Options& options) {
    struct Folder {
        const char* mpPath;
        bool (*mSet)(const char*);
        const char* mpOption;
    };
    const Folder folders[] = {{options.mpBundle, &QZ::IO::SetResourceFolder, "--bundle"},
                              {options.mpDocuments, &QZ::IO::SetDocumentsFolder, "--documents"},
                              {options.mpCaches, &QZ::IO::SetCachesFolder, "--caches"}};
    for (const Folder& folder : folders) {
        if (folder.mpPath && !folder.mSet(folder.mpPath)) {
            std::fprintf(stderr, "zorbmq: %s: path too long: %s\n", folder.mpOption, folder.mpPath);
            return false;
        }
    }
    return true;
}

// Ends the application through the life cycle after a given number of frames.
class FrameCounter : public QZ::Messaging::IHandler {
public:
    FrameCounter(QZMCore::ISystem& system, uint64_t frames) : mSystem(system), mnFrames(frames) {}
    bool HandleMessage(uint32_t, QZ::Messaging::IMessage*) override {
        if (++mnSeen == mnFrames) mSystem.Exit(0);
        return true;
    }

private:
    QZMCore::ISystem& mSystem;
    uint64_t mnFrames;
    uint64_t mnSeen = 0;
};

// Writes the picture the movie asked for at the tick after the request: the frame drawn at the end
// of the request's tick. The movie, told by "ShotTaken", changes its screen only after that;
// without a folder the request is only answered.
class ScreenshotWriter : public QZ::Messaging::IHandler {
public:
    ScreenshotWriter(ZORBMQ::GameProgram& program, EAGLView& view, std::string folder)
        : mProgram(program), mView(view), mFolder(std::move(folder)) {}
    bool HandleMessage(uint32_t, QZ::Messaging::IMessage*) override {
        if (!mPending.empty() && !mFolder.empty()) {
            std::vector<uint8_t> rgba;
            uint32_t width = 0, height = 0;
            const std::string path = mFolder + "/" + mPending + ".png";
            const bool written = mView.GetCapturedFrame(rgba, width, height) &&
                                 QZ::Platform::WritePng(path.c_str(), rgba.data(), width, height);
            std::printf("zorbmq: %s %s\n", written ? "screenshot" : "cannot write", path.c_str());
            std::fflush(stdout);
        }
        if (!mPending.empty()) mProgram.ScreenshotTaken();
        mPending = mProgram.TakeScreenshotRequest();
        return true;
    }

private:
    ZORBMQ::GameProgram& mProgram;
    EAGLView& mView;
    std::string mFolder;
    std::string mPending;
};

// Each alert once, as it comes up ("zorbmq: alert TITLE | MESSAGE"): whoever drives the window
// reads what a message says.
class AlertTracer : public QZ::Messaging::IHandler {
public:
    explicit AlertTracer(QZ::Platform::UI::Application& application) : mApplication(application) {}
    bool HandleMessage(uint32_t, QZ::Messaging::IMessage*) override {
        std::vector<const QZ::Platform::UI::View*> up = mApplication.VisibleAlerts();
        for (const QZ::Platform::UI::View* view : up) {
            if (std::find(mTold.begin(), mTold.end(), view) != mTold.end()) continue;
            const auto& alert = static_cast<const QZ::Platform::UI::AlertView&>(*view);
            std::printf("zorbmq: alert %s | %s\n", ZORBMQ::Printable(alert.Title()).c_str(),
                        ZORBMQ::Printable(alert.Message()).c_str());
            std::fflush(stdout);
        }
        mTold = std::move(up);
        return true;
    }

private:
    QZ::Platform::UI::Application& mApplication;
    std::vector<const QZ::Platform::UI::View*> mTold;  // the alerts up at the last frame
};

// SIGTERM and SIGINT arrive as readable data, handled on the main thread between frames. The mask
// is set before any thread starts, so every thread leaves them to this descriptor. When the run
// ends the caller's mask comes back (the program may run inside a process that goes on, whose later
// children would otherwise start with the two signals blocked); signals the run left unread go
// with it.
class SignalDescriptor {
public:
    SignalDescriptor() {
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGTERM);
        sigaddset(&signals, SIGINT);
        if (sigprocmask(SIG_BLOCK, &signals, &mPrevious) != 0) return;
        mMasked = true;
        mFd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    }
    ~SignalDescriptor() {
        if (mFd >= 0) {
            signalfd_siginfo info;
            while (read(mFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            }
            close(mFd);
        }
        if (mMasked) sigprocmask(SIG_SETMASK, &mPrevious, nullptr);
    }
    SignalDescriptor(const SignalDescriptor&) = delete;
    SignalDescriptor& operator=(const SignalDescriptor&) = delete;
    // -1 when the signals could not be taken over.
    int Fd() const { return mFd; }

private:
    int mFd = -1;
    bool mMasked = false;
    sigset_t mPrevious{};
};

// Until the run loop reads the signal descriptor, start-up could wait on something that never
// comes (an X server that does not answer, a slow file system). A signal that start-up does not
// outlive by a grace period ends the program from this thread, as the signal's default action
// would; one that comes just before start-up ends is left to the run loop, which ends the program
// through its life cycle.
class StartupSignalWatch {
public:
    explicit StartupSignalWatch(int signals) {
        if (signals < 0 || pipe2(mStop, O_CLOEXEC) != 0) return;
        mThread = std::thread([this, signals] { Watch(signals); });
    }
    ~StartupSignalWatch() { Stop(); }
    StartupSignalWatch(const StartupSignalWatch&) = delete;
    StartupSignalWatch& operator=(const StartupSignalWatch&) = delete;

    // The run loop takes over; a signal still unread stays for it.
    void Stop() {
        if (!mThread.joinable()) return;
        const char stop = 0;
        while (write(mStop[1], &stop, 1) < 0 && errno == EINTR) {
        }
        mThread.join();
        close(mStop[0]);
        close(mStop[1]);
    }

private:
    void Watch(int signals) {
        pollfd entries[2] = {{signals, POLLIN, 0}, {mStop[0], POLLIN, 0}};
        for (;;) {
            if (poll(entries, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (entries[1].revents != 0) return;
            if (poll(&entries[1], 1, kGraceMilliseconds) != 0) return;  // ended, or poll failed
            signalfd_siginfo info;
            if (read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
            const int number = static_cast<int>(info.ssi_signo);
            std::fprintf(stderr, "zorbmq: %s during start-up\n", number == SIGINT ? "SIGINT" : "SIGTERM");
            signal(number, SIG_DFL);
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, number);
            pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
            raise(number);
            _exit(128 + number);
        }
    }

    static constexpr int kGraceMilliseconds = 500;
    int mStop[2] = {-1, -1};
    std::thread mThread;
};

// The Foundation stand-in's folders: the bundle's "MainBundle", Documents and Caches.
QZ::Platform::Foundation::FoundationPaths ProgramPaths() {
    QZ::IO::PathString resources, documents, caches;
    QZ::IO::GetResourcePath(resources);
    QZ::IO::GetDocumentsPath(documents);
    QZ::IO::GetSearchPath(QZ::IO::kSearchPathCaches, caches);
    std::string bundle = resources.c_str();
    if (!bundle.empty() && bundle.back() != '/') bundle += '/';
    // Without the folders' last slash: file paths are the folder, "/" and the name.
    const auto folder = [](std::string path) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    };
    return {bundle + "MainBundle", folder(documents.c_str()), folder(caches.c_str())};
}

}  // namespace

namespace ZORBMQ {

int RunProgram(int argc, char** argv, TraceSink traces) {
    // Watched from the start: every step before the run loop may wait.
    const SignalDescriptor signalDescriptor;
    const int signals = signalDescriptor.Fd();
    auto watch = std::make_unique<StartupSignalWatch>(signals);
    Options options;
    bool help = false;
    if (!ParseOptions(argc, argv, options, help)) {
        PrintUsage(stderr);
        return 2;
    }
    if (help) {
        PrintUsage(stdout);
        return 0;
    }
    std::printf("zorbmq %s\n", QZ_VERSION);
    std::fflush(stdout);
    std::optional<QZ::Platform::Startup::Phase> phase(std::in_place, "bundle-settings");
    if (options.mpBundle && !CheckBundle(options.mpBundle)) return 2;
    if (!SetFolders(options)) return 2;
    std::string storeScript;
    if (options.mpStoreScript && !ReadStoreScript(options.mpStoreScript, storeScript)) return 2;
    phase.emplace("program-objects");

    QZMCore::SetGraphicsContextFactory(&QZ::Graphics::DisplayContextFactory());
    ZORBMQ::SetAppModuleRegistration(&GameApplication::Register);
    if (options.mpGameServer) GameApplication::OverrideSetting("gameserver", options.mpGameServer);
    // A run without the option reads the settings' own (a replacement lasts for the process).
    GameApplication::OverrideSetting("sociallimit", options.mpSocialLimit ? options.mpSocialLimit : "");
    GameApplication::OverrideSetting("signinlimit", options.mpSignInLimit ? options.mpSignInLimit : "");

    int exitCode = 0;
    std::vector<uint8_t> frame;
    uint32_t frameWidth = 0;
    uint32_t frameHeight = 0;
    bool haveFrame = false;
    // The game's contexts and binding.
    auto program = std::make_unique<ZORBMQ::GameProgram>(QZ::Platform::RunLoop::Main(), ProgramPaths(), std::move(traces));
    if (options.mpSocialServer) ZORBMQ::UseSocialServer(program->Foundation(), options.mpSocialServer);
    // Checked above: the queue takes it as it is.
    if (options.mpStoreScript) program->PaymentQueue().LoadScript(storeScript);
    // The view layer draws the social interface's window, or the nib asked for, over the game.
    auto viewLayer = std::make_unique<ZORBMQ::ViewLayer>(program->Application(), program->GameWindow());
    if (options.mpNib && !viewLayer->Load(options.mpNib)) exitCode = 2;
    phase.reset();
    if (exitCode == 0) {
        AppDelegate delegate;
        AppDelegate::LaunchSettings settings;
        settings.mScreenWidth = options.mWidth;
        settings.mScreenHeight = options.mHeight;
        const char* display = std::getenv("DISPLAY");
        settings.mbShowWindow = display && *display;
        delegate.DidFinishLaunching(settings);
        // The program's device is held as its window shows the game, in landscape, and says so
        // once as a phone does at start: the game's display and the glue (which turns the floating
        // logo and the banner with the game) then agree on the landscape the game is drawn in.
        QZMCore::Platform::SetDeviceOrientation(QZMCore::Platform::kNativeLandscapeLeft);
        watch.reset();
        // As the platform does for a URL that launched the application: queued, delivered by the
        // first frame.
        for (const char* url : options.mOpenUrls) delegate.HandleOpenUrl(url);

        EAGLView* view = delegate.GetGLView();
        view->SetFrameOverlay(viewLayer.get());
        // Whoever drives the window (a person's script, the by-hand tests) learns when what it did
        // has finished moving on screen, however slowly the frames come.
        view->SetRestObserver([] {
            std::printf("zorbmq: picture at rest\n");
            std::fflush(stdout);
        });
        delegate.SetPointerFilter(viewLayer.get());
        KeyRouter keys(program->Application());
        delegate.SetKeyFilter(&keys);
        if (options.mpScreenshot || options.mpScreenshots) view->SetCapturesFrames(true);
        ScreenshotWriter shots(*program, *view, options.mpScreenshots ? options.mpScreenshots : "");
        delegate.GetSystem().GetDispatcher()->AddHandler(&shots, QZMCore::kMsgFrameTick, false, -1);
        AlertTracer alerts(program->Application());
        delegate.GetSystem().GetDispatcher()->AddHandler(&alerts, QZMCore::kMsgFrameTick, false, -1);
        FrameCounter counter(delegate.GetSystem(), options.mnFrames);
        if (options.mnFrames > 0)
            delegate.GetSystem().GetDispatcher()->AddHandler(&counter, QZMCore::kMsgFrameTick, false, -1);

        QZ::Platform::RunLoop& loop = QZ::Platform::RunLoop::Main();
        if (signals >= 0) {
            loop.Watch(signals, [&delegate, signals] {
                signalfd_siginfo info;
                while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                    delegate.RequestTermination(0);
            });
        }
        {
            // Start-up ends with the first frames the loop draws.
            const QZ::Platform::Startup::Phase framesPhase("first-frames");
            exitCode = loop.Run();
        }
        if (signals >= 0) loop.Unwatch(signals);
        haveFrame = view->GetCapturedFrame(frame, frameWidth, frameHeight);
        view->SetFrameOverlay(nullptr);
        view->SetRestObserver(nullptr);
        delegate.SetPointerFilter(nullptr);
        delegate.SetKeyFilter(nullptr);
    }
    viewLayer.reset();
    program.reset();
    QZMCore::SetGraphicsContextFactory(nullptr);

    if (options.mpScreenshot) {
        if (!haveFrame) {
            std::fprintf(stderr, "zorbmq: no frame was drawn; %s not written\n", options.mpScreenshot);
            exitCode = exitCode ? exitCode : 1;
        } else if (!QZ::Platform::WritePng(options.mpScreenshot, frame.data(), frameWidth, frameHeight)) {
            std::fprintf(stderr, "zorbmq: cannot write %s\n", options.mpScreenshot);
            exitCode = exitCode ? exitCode : 1;
        }
    }
    QZ::Platform::EglConnection::ReleaseThread();
    return exitCode;
}

}  // namespace ZORBMQ
