#pragma once
// The game application module ("GameApplication", id 3000000), the one module the module manager
// creates by itself: it turns the framework into the game (display, touch screen, push
// notifications, settings and options, the UI host, the game session, the glue) and is the game's
// listener for every framework event. Main thread only.

#include <cstdint>
#include <string>

#include "core/settings/Properties.h"
#include "framework/app/ApplicationBase.h"
#include "framework/device/Device.h"
#include "framework/display/Display.h"
#include "framework/input/TouchScreen.h"
#include "framework/locale/Localization.h"
#include "framework/notification/Notification.h"

class ToolManager;
namespace QZ::Graphics {
class IOpenGLES11;
}

class GameApplication : public QZMCore::ApplicationBase,
                        public QZMCore::IUpdateListener,
                        public QZMCore::ILifeCycleListener,
                        public QZMCore::IMemoryListener,
                        public QZMCore::IDeviceOrientationListener,
                        public QZ::Flare::IDisplayListener,
                        public QZ::Flare::ITouchListener,
                        public QZ::Flare::INotificationListener,
                        public ILocalizationHost {
public:
    static constexpr int32_t kModuleId = 3000000;
    static constexpr const char* kKey = "GameApplication";
    static constexpr const char* kDescription = "Game Application";
    static constexpr int32_t kFps = 30;
    static constexpr const char* kSettingsFile = "ZORBMQ.ini";
    static constexpr const char* kOptionsFile = "options.ini";
    static constexpr int32_t kDefaultVolume = 50;

    // An AppModuleRegistration: the game's descriptor in the module registry.
    static void Register(bool autoCreate);
    // The module the factory made last; null before and after it lives.
    static GameApplication* GetInstance();

    GameApplication() = default;
    ~GameApplication() override;

    bool Init(QZMCore::ISystem* system, const QZMCore::ModuleInfo* info, ICoreAllocator* allocator) override;
    void Shutdown() override;

    // "options.ini" in Documents: the effects and music volumes as two little-endian int32.
    static void LoadOptions();
    static void SaveOptions();

    // A value that replaces the settings file's for the rest of the process (the program's
    // server options); an empty value removes the replacement.
    static void OverrideSetting(const std::string& key, const std::string& value);

    void Update(QZMCore::IApplication* application) override;
    void OnLaunch() override;
    void OnEnterForeground() override;
    void OnActivate() override;
    void OnDeactivate() override {}
    void OnEnterBackground() override;
    void OnTerminate() override {}
    void OnLowMemory(QZMCore::IApplication* application) override;
    void OnDeviceOrientationChanged(QZMCore::IDevice* device, int32_t orientation) override;
    void OnDisplaySizeChanged(QZMCore::IDisplay* display, uint32_t width, uint32_t height) override;
    void OnDisplayOrientationChanged(QZMCore::IDisplay*, int32_t) override {}
    void OnTouchBegan(QZ::Flare::ITouchScreen* screen, uint32_t touch, float x, float y) override;
    void OnTouchMoved(QZ::Flare::ITouchScreen* screen, uint32_t touch, float x, float y) override;
    void OnTouchEnded(QZ::Flare::ITouchScreen* screen, uint32_t touch, float x, float y) override;
    void OnTouchCancelled(QZ::Flare::ITouchScreen* screen, uint32_t touch, float x, float y) override;
    void OnPushNotification(QZ::Flare::INotification* notification, const QZ::Flare::NotificationData* data) override;
    void OnLaunchNotification(QZ::Flare::INotification* notification, const QZ::Flare::NotificationData* data) override;
    void OnDeviceToken(QZ::Flare::INotification* notification, const QZ::Flare::NotificationData* data) override;
    void OnOpenUrl(QZ::Flare::INotification* notification, const QZ::Flare::NotificationData* data) override;
    const char* GetDeviceLanguage() override;
    ICoreAllocator* GetAllocator() override { return mpAllocator; }

    // The projection for the display's size, on the OpenGL ES 1.1 interface.
    void OnDisplayResize(uint32_t width, uint32_t height);

    const QZMCore::Properties& GetSettings() const { return mSettings; }
    // The debug tools' host when the settings enable tools, else null.
    ToolManager* GetToolManager() const { return mpToolManager; }
    QZ::Graphics::IOpenGLES11* GetGraphics() const { return mpGl; }
    int32_t GetPendingTouch() const { return mPendingTouch; }
    // The touch in progress is given up (its end went to the UI host already).
    void ForgetPendingTouch() { mPendingTouch = -1; }
    bool IsInBackground() const { return mbInBackground; }
    float GetFrameRate() const { return mFrameRate; }
    const char* GetDeviceModel() const { return mDeviceModel.c_str(); }

private:
    void ReadSettings();
    void StartUiHost();
    void StopUiHost();
    void ReportMatchesSinceForeground();
    void ReleaseModule(QZMCore::IModule*& module);

    QZMCore::IDevice* mpDevice = nullptr;
    QZMCore::IDisplay* mpDisplay = nullptr;
    QZ::Graphics::IOpenGLES11* mpGl = nullptr;
    QZ::Flare::ITouchScreen* mpTouchScreen = nullptr;
    QZ::Flare::INotification* mpNotification = nullptr;
    ToolManager* mpToolManager = nullptr;
    QZMCore::Properties mSettings;
    double mPreviousTime = 0.0;
    float mFrameRate = 0.0f;
    int32_t mPendingTouch = -1;
    bool mbInBackground = false;
    bool mbUseTools = false;
    std::string mDeviceModel;
};
