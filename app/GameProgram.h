#pragma once
// What the program owns for the game: the Foundation services on the main run loop, the view
// layer's application with the game's window, the platform's services, the platform store
// simulator, the social core with its data broker and the social interface's root, the store
// module, the service glue, the screens' module state and the UI binding over the UI runtime. They
// become the game's when made and stop being so, in reverse order, when the program ends.

#include <functional>
#include <string>
#include <string_view>

#include "game/screens/ScreensContext.h"
#include "game/screens/ZinGameUi.h"
#include "game/screens/glue/GlueContext.h"
#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/services/Services.h"
#include "platform/storekit/PaymentQueue.h"
#include "platform/uikit/Application.h"
#include "social/core/SocialContext.h"
#include "social/data/KAPPA_DataManager.h"
#include "store/context/StoreContext.h"

namespace ZORBMQ {

// Outside text made safe for one console line: valid UTF-8 as it is, control characters, invalid
// bytes and the backslash as \xNN.
std::string Printable(std::string_view text);

// Prints each touch the game follows, then hands it on (the background's end, -1, is the game's
// own and not printed).
void PrintTouch(const char* event, int32_t touch, float x, float y);
template <typename Ui>
class TouchPrinting : public Ui {
public:
    void TouchBegan(int32_t source, int32_t touch, float x, float y) override {
        PrintTouch("began", touch, x, y);
        Ui::TouchBegan(source, touch, x, y);
    }
    void TouchMoved(int32_t source, int32_t touch, float x, float y) override {
        PrintTouch("moved", touch, x, y);
        Ui::TouchMoved(source, touch, x, y);
    }
    void TouchEnded(int32_t source, int32_t touch, float x, float y) override {
        PrintTouch("ended", touch, x, y);
        Ui::TouchEnded(source, touch, x, y);
    }
    void TouchCancelled(int32_t source, int32_t touch, float x, float y) override {
        PrintTouch("cancelled", touch, x, y);
        Ui::TouchCancelled(source, touch, x, y);
    }
};
// Where the movie's traces go: one line each, without the runtime's "ZinTrace: " and newline.
using TraceSink = std::function<void(const std::string&)>;

// The UI binding, which also hands the movie's traces to the program's trace sink (the host
// itself discards them); a bundle without the game's movie gives the UI runtime nothing to play,
// so the plain host clears the frame instead. The movie's command "screenshot" NAME (letters,
// digits, "-" and "_", at most 32) asks for a picture of the screen: the program keeps the name
// until it takes it, and calls the movie's "ShotTaken" once the picture is written. Its command
// "store" "open" opens the social module's own store, which none of the game's natives opens.
class ProgramUi final : public TouchPrinting<ZinGameUi> {
public:
    ProgramUi(TraceSink& sink, std::function<void()> openStore) : mSink(sink), mOpenStore(std::move(openStore)) {}
    ~ProgramUi() override;
    void Init(uint32_t width, uint32_t height) override;
    // The name of the screenshot the movie asked for since the last call, or "".
    std::string TakeScreenshotRequest();

private:
    static void Print(const char* format, ...);
    static void Command(const char* command, const char* argument);
    TraceSink& mSink;
    std::function<void()> mOpenStore;
};
using PlainUi = TouchPrinting<IGameUi>;

// The glue, which also prints opened URLs, remote notifications and the push registration's
// result on standard output.
class ProgramGlue final : public QZ::Glue::GlueContext {
public:
    ProgramGlue(QZ::Social::SocialContext& social, QZ::Platform::Foundation::FoundationContext& foundation)
        : GlueContext(social, foundation), mSocialCore(social) {}
    // The settings' "sociallimit" becomes the social transfer limit before the services start.
    void AppInitPlatformServices(void* launchOptions, void* viewController) override;
    void AppHandleSystemEvent(bool launchFlag, int event, const char* data) override;
    void AppOpenUrl(const char* url) override;

private:
    QZ::Social::SocialContext& mSocialCore;
};

class GameProgram {
public:
    // Traces go to `traces`, or, without one, to standard output as "zorbmq: trace TEXT" lines.
    GameProgram(QZ::Platform::RunLoop& loop, QZ::Platform::Foundation::FoundationPaths paths, TraceSink traces = {});
    ~GameProgram();
    GameProgram(const GameProgram&) = delete;
    GameProgram& operator=(const GameProgram&) = delete;

    QZ::Platform::Foundation::FoundationContext& Foundation() { return mFoundation; }
    QZ::Platform::UI::Application& Application() { return mApplication; }
    // The window the game draws in (the frame under every view-layer window).
    QZ::Platform::UI::Window& GameWindow() { return *mpGameWindow; }
    // The platform store's script (the program's --store-script): what payments, product requests
    // and restores do; without one every payment fails.
    QZ::Platform::Store::PaymentQueue& PaymentQueue() { return mPaymentQueue; }
    std::string TakeScreenshotRequest() { return mUi.TakeScreenshotRequest(); }
    // Tells the movie that the picture it asked for is written.
    void ScreenshotTaken() { mUi.CallFunction("ShotTaken", nullptr, nullptr, 0, 0, nullptr); }
    // The store module's own store over the game, unless it is open already.
    void OpenStoreScreens();

private:
    TraceSink mTraces;
    QZ::Platform::Foundation::FoundationContext mFoundation;
    // The view layer's application (key window, badge, the URLs it opens) and the platform's
    // packages, which Linux lacks: each answers "not available".
    QZ::Platform::UI::Application mApplication;
    // Key while no view-layer window covers the game; the social interface gives the key back to it.
    std::shared_ptr<QZ::Platform::UI::Window> mpGameWindow;
    QZ::Platform::Services::PlatformServices mServices;
    // The platform store; the social core's purchase observer (made through the store module's
    // factory) watches it, so it outlives the core.
    QZ::Platform::Store::PaymentQueue mPaymentQueue;
    // The social core; it owns the interface's root, made through the social interface's factory.
    QZ::Social::SocialContext mSocial;
    // The social data broker; it leaves the core's listeners before the core goes.
    QZ::Social::KAPPA_DataManager mBroker;
    // The store module's entries the core calls (catalogue, store screens' life cycle).
    QZ::Store::StoreContext mStore;
    ProgramGlue mGlue;
    ScreensContext mScreens;
    // The store opens on the run loop's next turn, outside the movie's script that asked for it.
    ProgramUi mUi{mTraces, [this] { mFoundation.Loop().PerformAfter(0, [this] { OpenStoreScreens(); }, this); }};
    PlainUi mPlainUi;
};

// The social transfer limit a setting or an option gives: whole seconds from 1 to 3600.
bool ParseSocialLimit(std::string_view text, int& seconds);

// Whether the text is a server base the program takes from its options: "https://host[:port]".
bool IsServerOption(const std::string& url);
// Every social host the bundle names (the rows of "SocialDeployment"'s services) becomes `url`.
void UseSocialServer(QZ::Platform::Foundation::FoundationContext& foundation, const std::string& url);

}  // namespace ZORBMQ
