#pragma once
// The application module the program runs until the game's own exists: it does the display set-up
// the game will do (frame rate 30, the display with the OpenGL ES 1.1 view and immediate context)
// and clears every frame to the view's background colour. It also creates the touch-screen and
// push-notification modules as the game will, follows one touch at a time as the game does, and
// prints what it is given on standard output: the followed touch, opened URLs, remote
// notifications and the push registration's result.

#include "framework/app/ApplicationBase.h"
#include "framework/display/Display.h"
#include "framework/input/TouchScreen.h"
#include "framework/notification/Notification.h"

namespace QZ::Graphics {
class IOpenGLES11;
}

namespace ZORBMQ {

class HostApplication : public QZMCore::ApplicationBase,
                        public QZMCore::IUpdateListener,
                        public QZ::Flare::ITouchListener,
                        public QZ::Flare::INotificationListener {
public:
    static constexpr int32_t kFps = 30;
    // The view's background colour, opaque green.
    static constexpr float kClearColor[4] = {0.0f, 1.0f, 0.0f, 1.0f};

    // An AppModuleRegistration: "HostApplication" in the application module's place.
    static void Register(bool autoCreate);

    bool Init(QZMCore::ISystem* system, const QZMCore::ModuleInfo* info, ICoreAllocator* allocator) override;
    void Shutdown() override;
    void Update(QZMCore::IApplication* application) override;

    void OnTouchBegan(QZ::Flare::ITouchScreen* screen, uint32_t index, float x, float y) override;
    void OnTouchMoved(QZ::Flare::ITouchScreen* screen, uint32_t index, float x, float y) override;
    void OnTouchEnded(QZ::Flare::ITouchScreen* screen, uint32_t index, float x, float y) override;
    void OnTouchCancelled(QZ::Flare::ITouchScreen* screen, uint32_t index, float x, float y) override;

    void OnPushNotification(QZ::Flare::INotification* notification, const QZ::Flare::NotificationData* data) override;
    void OnLaunchNotification(QZ::Flare::INotification* notification, const QZ::Flare::NotificationData* data) override;
    void OnDeviceToken(QZ::Flare::INotification* notification, const QZ::Flare::NotificationData* data) override;
    void OnOpenUrl(QZ::Flare::INotification* notification, const QZ::Flare::NotificationData* data) override;

private:
    // Prints the followed touch's event; `ends` stops following it.
    void ReportTouch(const char* event, uint32_t index, float x, float y, bool ends);

    QZ::Flare::ITouchScreen* mpTouchScreen = nullptr;
    QZ::Flare::INotification* mpNotification = nullptr;
    uint32_t mFollowedTouch = 0;  // 0: none
    QZMCore::IDisplay* mpDisplay = nullptr;
    QZ::Graphics::IOpenGLES11* mpGl = nullptr;
};

}  // namespace ZORBMQ
