/*
 * Runs a minimal application module that clears the screen each frame and prints touches and
 * notifications to standard output. Register makes the factory known under a key; Init then
 * obtains the display, touch and notification modules and subscribes this object, and Shutdown
 * undoes that in reverse order. In between, Update draws through the interface pointer kept by
 * Init, while the touch callbacks share one followed index. Notification text is escaped before
 * printing, so each event stays on one line.
 */
#include "app/HostApplication.h"

#include <cstdio>
#include <string>

#include "framework/app/ModuleManager.h"
#include "framework/app/ModuleRegistry.h"
#include "graphics/GraphicsContext.h"
#include "graphics/GraphicsContextFactory.h"
#include "graphics/IOpenGLES11.h"

namespace ZORBMQ {

namespace {

constexpr int32_t kApplicationModuleId = 3000000;
constexpr char kKey[] = "HostApplication";

// Outside text on one line: printable ASCII as it is, every other byte (and the backslash) as \xNN.
std::string Printable(const char* text) {
    std::string out;
    // A null pointer reads as empty text. The unsigned view keeps bytes from 0x80 up from going
    // negative, which would make the hex output longer than two digits.
    for (const auto* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        // Escaping the backslash keeps the output unambiguous: a tab prints as \x09, while those
        // four characters typed literally print as \x5Cx09.
        if (*p >= 0x20 && *p < 0x7F && *p != '\\') {
            out += static_cast<char>(*p);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", *p);
            out += escaped;
        }
    }
    return out;
}

// The queued text a record carries, or its own text.
std::string PlatformText(const QZ::Flare::NotificationData* data) {
    // The cast relies on the platform data, when set, pointing to a std::string; null selects the
    // record's own text.
    const auto* queued = static_cast<const std::string*>(data->mpPlatformData);
    return Printable(queued ? queued->c_str() : data->mText.c_str());
}

void PrintLine(const char* what, const std::string& text) {
    std::printf("zorbmq: %s %s\n", what, text.c_str());
    // Flushing lets a reader on a pipe see each line at once, since stdout is usually
    // block-buffered there.
    std::fflush(stdout);
}

QZMCore::IModuleInstance* CreateHostApplication(ICoreAllocator* allocator, QZMCore::ISystem*) {
    return QZMCore::NewModule<HostApplication>(allocator);
}

}  // namespace

void HostApplication::Register(bool autoCreate) {
    QZMCore::ModuleRegistry::Register(
        kKey, QZMCore::ModuleRegistryEntry(&CreateHostApplication, kApplicationModuleId, kKey, "Host Application",
                                           autoCreate ? 1 : 0));
}

// Returns true even when a module or the graphics interface is unavailable; the pointers then stay
// null and the later methods test them.
bool HostApplication::Init(QZMCore::ISystem* system, const QZMCore::ModuleInfo* info, ICoreAllocator* allocator) {
    ApplicationBase::Init(system, info, allocator);
    if (mpSystem) mpSystem->SetFpsLimit(kFps);
    QZMCore::RegisterDisplayModule(0);
    if (mpModuleManager)
        mpDisplay = static_cast<QZMCore::IDisplay*>(mpModuleManager->FindModule(QZMCore::kDisplayModuleId, 0));
    // The chain stops at the first failure, so graphics are created only after the view exists,
    // and mpGl is set only when every step succeeded.
    if (mpDisplay && mpDisplay->IsApiSupported(QZMCore::kDisplayApiOpenGLES11) &&
        mpDisplay->CreateView(QZMCore::kDisplayApiOpenGLES11) && mpDisplay->CreateGraphics(QZ::Graphics::kContextOpenGLES11)) {
        mpGl = static_cast<QZ::Graphics::IOpenGLES11*>(mpDisplay->GetGraphicsInterface(QZ::Graphics::kIOpenGLES11Name));
    }
    // As the game does: the touch screen exists only on a device that has one.
    QZMCore::RegisterTouchScreenModule();
    QZMCore::RegisterNotificationModule();
    if (mpModuleManager) {
        if (mpSystem && mpSystem->GetPropertyInt("sys.touchScreenCount") >= 1) {
            mpTouchScreen = static_cast<QZ::Flare::ITouchScreen*>(
                mpModuleManager->FindModule(QZMCore::kTouchScreenModuleId, 0));
        }
        mpNotification = static_cast<QZ::Flare::INotification*>(
            mpModuleManager->FindModule(QZMCore::kNotificationModuleId, 0));
    }
    if (mpTouchScreen) mpTouchScreen->AddListener(this);
    if (mpNotification) mpNotification->AddListener(this);
    AddUpdateListener(this);
    return true;
}

// Each listener is removed before its module is released, and clearing the pointers keeps a
// repeated call from releasing a module twice.
void HostApplication::Shutdown() {
    RemoveUpdateListener(this);
    if (mpNotification) {
        mpNotification->RemoveListener(this);
        if (mpModuleManager) mpModuleManager->ReleaseModule(mpNotification);
        mpNotification = nullptr;
    }
    if (mpTouchScreen) {
        mpTouchScreen->RemoveListener(this);
        if (mpModuleManager) mpModuleManager->ReleaseModule(mpTouchScreen);
        mpTouchScreen = nullptr;
    }
    // A touch cut off by shutdown must not block new ones after another Init.
    mFollowedTouch = 0;
    // Dropped before the display it came from is released.
    mpGl = nullptr;
    if (mpDisplay && mpModuleManager) mpModuleManager->ReleaseModule(mpDisplay);
    mpDisplay = nullptr;
    ApplicationBase::Shutdown();
}

void HostApplication::Update(QZMCore::IApplication*) {
    if (!mpGl || !mpDisplay) return;
    // The size is read every frame, so the viewport follows a display whose dimensions change.
    mpGl->glViewport(0, 0, static_cast<GLsizei>(mpDisplay->GetWidth()), static_cast<GLsizei>(mpDisplay->GetHeight()));
    mpGl->glClearColor(kClearColor[0], kClearColor[1], kClearColor[2], kClearColor[3]);
    mpGl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// If touch 5 is followed and touch 7 begins, everything from 7 is ignored; when 5 ends, the index
// returns to 0 and the next touch can begin.
void HostApplication::ReportTouch(const char* event, uint32_t index, float x, float y, bool ends) {
    if (index != mFollowedTouch) return;
    std::printf("zorbmq: touch %s %u at %.1f,%.1f\n", event, index, static_cast<double>(x), static_cast<double>(y));
    std::fflush(stdout);
    if (ends) mFollowedTouch = 0;
}

void HostApplication::OnTouchBegan(QZ::Flare::ITouchScreen*, uint32_t index, float x, float y) {
    // One touch at a time, as the game is driven.
    if (mFollowedTouch != 0) return;
    // Set before reporting, because ReportTouch drops an index that is not the followed one.
    mFollowedTouch = index;
    ReportTouch("began", index, x, y, false);
}

void HostApplication::OnTouchMoved(QZ::Flare::ITouchScreen*, uint32_t index, float x, float y) {
    ReportTouch("moved", index, x, y, false);
}

void HostApplication::OnTouchEnded(QZ::Flare::ITouchScreen*, uint32_t index, float x, float y) {
    ReportTouch("ended", index, x, y, true);
}

void HostApplication::OnTouchCancelled(QZ::Flare::ITouchScreen*, uint32_t index, float x, float y) {
    ReportTouch("cancelled", index, x, y, true);
}

void HostApplication::OnPushNotification(QZ::Flare::INotification*, const QZ::Flare::NotificationData* data) {
    PrintLine("push notification", PlatformText(data));
}

void HostApplication::OnLaunchNotification(QZ::Flare::INotification*, const QZ::Flare::NotificationData* data) {
    PrintLine("launch notification", Printable(data->mText.c_str()));
}

void HostApplication::OnDeviceToken(QZ::Flare::INotification*, const QZ::Flare::NotificationData* data) {
    // Code 0 means the text is the token, counted as two characters per byte: 64 characters print
    // as 32 bytes.
    if (data->mCode == 0) {
        // The token identifies the device to the push service: only its length is shown.
        PrintLine("device token of", std::to_string(data->mText.size() / 2) + " bytes");
    } else {
        PrintLine("push registration failed:", std::to_string(data->mCode) + " " + Printable(data->mText.c_str()));
    }
}

void HostApplication::OnOpenUrl(QZ::Flare::INotification*, const QZ::Flare::NotificationData* data) {
    PrintLine("opened URL", PlatformText(data));
}

}  // namespace ZORBMQ
