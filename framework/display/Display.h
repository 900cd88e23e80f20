#pragma once
// The display module (id 400): the framework's owner of the screen. It chooses the rendering API,
// creates the view's renderer and attaches it to the view, holds the one graphics context through
// which the game draws, keeps the display's size in pixels and its orientation, turns the view
// when the orientation changes, and announces size, orientation, context and connection changes
// by messages and listener calls. Main thread; view and context creation and the rotation may be
// asked from another thread and then run on the main thread.

#include <cstdint>
#include <memory>

#include "framework/app/HandlerPart.h"
#include "framework/app/ListenerVector.h"
#include "framework/app/MessageServer.h"
#include "framework/app/ModuleBase.h"

class EAGLView;

namespace QZ::Graphics {
class IGraphicsContext;
}

namespace QZ::Platform {
class ESRenderer;
}

namespace QZMCore {
class IDisplay;
}

namespace QZ::Flare {

class IDisplayListener {
public:
    virtual ~IDisplayListener() = default;
    virtual void OnDisplaySizeChanged(QZMCore::IDisplay* display, uint32_t width, uint32_t height) = 0;
    virtual void OnDisplayOrientationChanged(QZMCore::IDisplay* display, int32_t orientation) = 0;
};

class IDisplayContextListener {
public:
    virtual ~IDisplayContextListener() = default;
    virtual void OnDisplayContextLost(QZMCore::IDisplay* display) = 0;
    virtual void OnDisplayContextRestored(QZMCore::IDisplay* display) = 0;
};

class IDisplayConnectionListener {
public:
    virtual ~IDisplayConnectionListener() = default;
    virtual void OnDisplayDisconnected(QZMCore::IDisplay* display, int32_t connection) = 0;
    virtual void OnDisplayConnected(QZMCore::IDisplay* display, int32_t connection) = 0;
};

}  // namespace QZ::Flare

namespace QZMCore {

inline constexpr int32_t kDisplayModuleId = 400;

// Display APIs.
inline constexpr int32_t kDisplayApiNone = 0;
inline constexpr int32_t kDisplayApiNoGraphics = 1;
inline constexpr int32_t kDisplayApiOpenGLES11 = 5;  // 4 is the other OpenGL ES 1.1 value
inline constexpr int32_t kDisplayApiOpenGLES20 = 6;

// Display orientations, one bit each, and the set of all four.
inline constexpr int32_t kDisplayPortrait = 1;
inline constexpr int32_t kDisplayLandscape = 2;  // shown as landscape right
inline constexpr int32_t kDisplayPortraitUpsideDown = 4;
inline constexpr int32_t kDisplayLandscapeFlipped = 8;  // shown as landscape left
inline constexpr int32_t kDisplaySupportedOrientations = 15;

// The platform's interface orientations: 1 portrait, 2 upside down, 3 landscape right, 4 left;
// any other value maps to 0 both ways.
int32_t DisplayOrientationToNative(int32_t orientation);
int32_t NativeToDisplayOrientation(int32_t native);

// How the display reaches the graphics contexts, which belong to a later library: the program
// installs the graphics library's creation, destruction and interface lookup.
struct GraphicsContextFactory {
    // Null when the type is refused or does not fit the display API, or the allocation fails.
    QZ::Graphics::IGraphicsContext* (*mCreate)(int32_t type, int32_t displayApi, ICoreAllocator* allocator);
    void (*mDestroy)(QZ::Graphics::IGraphicsContext* context, ICoreAllocator* allocator);
    void* (*mAsInterface)(QZ::Graphics::IGraphicsContext* context, const char* name);
    // The state-shadowing contexts' context-lost notice and rebuild request; null when none of
    // those contexts is built.
    void (*mContextLost)(QZ::Graphics::IGraphicsContext* context);
    void (*mRecreateObjects)(QZ::Graphics::IGraphicsContext* context);
};
// Null removes it; the display then creates no context. A context is destroyed by the factory
// that made it, which must outlive it.
void SetGraphicsContextFactory(const GraphicsContextFactory* factory);

// The display's settings: the view follows the main screen's scale.
class DisplaySettings {
public:
    virtual ~DisplaySettings() = default;
    bool mbRetinaDisplayEnabled = true;
};
// The one instance, made on first use.
const DisplaySettings& GetDisplaySettings();

class IDisplay : public IModule {
public:
    virtual void AddDisplayListener(QZ::Flare::IDisplayListener* listener) = 0;
    virtual void RemoveDisplayListener(QZ::Flare::IDisplayListener* listener) = 0;
    virtual void AddContextListener(QZ::Flare::IDisplayContextListener* listener) = 0;
    virtual void RemoveContextListener(QZ::Flare::IDisplayContextListener* listener) = 0;
    virtual void AddConnectionListener(QZ::Flare::IDisplayConnectionListener* listener) = 0;
    virtual void RemoveConnectionListener(QZ::Flare::IDisplayConnectionListener* listener) = 0;
    virtual bool IsApiSupported(int32_t api) = 0;
    // Chooses the API and attaches a renderer for it to the view. True again for the API chosen;
    // false for another one until DestroyView.
    virtual bool CreateView(int32_t api) = 0;
    virtual void DestroyView() = 0;
    virtual int32_t GetApi() = 0;
    // Creates the one context; false while one exists, or when the type does not fit the API.
    virtual bool CreateGraphics(int32_t type) = 0;
    virtual int32_t GetGraphicsType() = 0;
    virtual void ReleaseGraphics() = 0;
    // The context's interface of that name; null without a context or for a name it does not know.
    virtual void* GetGraphicsInterface(const char* name) = 0;
    virtual void ReservedSetValue(int32_t value) = 0;
    virtual uint32_t GetWidth() = 0;
    virtual uint32_t GetHeight() = 0;
    virtual int32_t ReservedGetPair(int32_t* first, int32_t* second) = 0;
    virtual int32_t ReservedGetZero() = 0;
    // True when every orientation of the set is supported.
    virtual bool IsOrientationSupported(int32_t orientations) = 0;
    virtual int32_t GetSupportedOrientations() = 0;
    virtual int32_t GetOrientation() = 0;
    // Turns the view; false (and nothing changes) for a set outside the supported one.
    virtual bool SetOrientation(int32_t orientation) = 0;
    virtual int32_t ReservedGetZero2() = 0;
    virtual void Reserved1() = 0;
    virtual void Reserved2() = 0;
    virtual void Reserved3() = 0;
    virtual int32_t GetConnectionValue() = 0;
    virtual int32_t ReservedGetOne() = 0;
};

// The platform-independent display.
class Display : public ModuleBase<IDisplay> {
public:
    Display();
    ~Display() override;

    // Registers the six display messages, then Refresh.
    bool Init(ISystem* system, const ModuleInfo* info, ICoreAllocator* allocator) override;
    // Removes the registrations, releases the context and destroys the view.
    void Shutdown() override;

    bool HandleMessage(uint32_t id, QZ::Messaging::IMessage* message);

    void AddDisplayListener(QZ::Flare::IDisplayListener* listener) override { mDisplayListeners.Add(listener); }
    void RemoveDisplayListener(QZ::Flare::IDisplayListener* listener) override { mDisplayListeners.Remove(listener); }
    void AddContextListener(QZ::Flare::IDisplayContextListener* listener) override { mContextListeners.Add(listener); }
    void RemoveContextListener(QZ::Flare::IDisplayContextListener* listener) override {
        mContextListeners.Remove(listener);
    }
    void AddConnectionListener(QZ::Flare::IDisplayConnectionListener* listener) override {
        mConnectionListeners.Add(listener);
    }
    void RemoveConnectionListener(QZ::Flare::IDisplayConnectionListener* listener) override {
        mConnectionListeners.Remove(listener);
    }
    int32_t GetApi() override { return mApi; }
    bool CreateGraphics(int32_t type) override;
    int32_t GetGraphicsType() override { return mGraphicsType; }
    void ReleaseGraphics() override;
    void* GetGraphicsInterface(const char* name) override;
    void ReservedSetValue(int32_t) override {}
    uint32_t GetWidth() override { return mWidth; }
    uint32_t GetHeight() override { return mHeight; }
    int32_t ReservedGetPair(int32_t* first, int32_t* second) override;
    int32_t ReservedGetZero() override { return 0; }
    bool IsOrientationSupported(int32_t orientations) override {
        return (orientations & kDisplaySupportedOrientations) == orientations;
    }
    int32_t GetSupportedOrientations() override { return kDisplaySupportedOrientations; }
    int32_t GetOrientation() override { return mOrientation; }
    bool SetOrientation(int32_t orientation) override;
    int32_t ReservedGetZero2() override { return 0; }
    void Reserved1() override {}
    void Reserved2() override {}
    void Reserved3() override {}
    int32_t GetConnectionValue() override { return mConnectionValue; }
    int32_t ReservedGetOne() override { return 1; }

    // Portrait, then the native size, announced when it changed.
    virtual void Refresh();
    // The platform's part.
    virtual void SetNativeOrientation(int32_t native) = 0;
    virtual int32_t OrientationToNative(int32_t orientation) { return DisplayOrientationToNative(orientation); }
    virtual int32_t NativeToOrientation(int32_t native) { return NativeToDisplayOrientation(native); }
    virtual uint32_t GetNativeWidth() = 0;
    virtual uint32_t GetNativeHeight() = 0;
    // Store and announce a change; neither turns the view.
    void SetSize(uint32_t width, uint32_t height);
    void SetOrientationFromNative(int32_t native);

protected:
    // Whether the message is meant for this display: its argument is the descriptor's index.
    bool IsForThisDisplay(QZ::Messaging::IMessage* message) const;
    int32_t GetIndex() const { return mpModuleInfo ? mpModuleInfo->GetIndex() : 0; }

    HandlerPart<Display> mHandler{this};
    ListenerVector<QZ::Flare::IDisplayListener> mDisplayListeners;
    ListenerVector<QZ::Flare::IDisplayContextListener> mContextListeners;
    ListenerVector<QZ::Flare::IDisplayConnectionListener> mConnectionListeners;
    int32_t mApi = kDisplayApiNone;
    int32_t mGraphicsType = 0;
    QZ::Graphics::IGraphicsContext* mpGraphicsContext = nullptr;
    const GraphicsContextFactory* mpContextFactory = nullptr;  // the one that made the context
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    int32_t mOrientation = 0;
    int32_t mConnectionValue = 0;

private:
    void AnnounceSize();
    void AnnounceOrientation();
    template <typename Listener, typename Call>
    void Announce(uint32_t id, uint32_t argument, bool withSize, ListenerVector<Listener>& listeners, Call call);
};

// The display of this platform: the application's view, its renderer, and the screen's rotation.
class DisplayIos : public Display {
public:
    static constexpr const char* kAllocationName = "QZMCore::DisplayIos";

    // Over the application delegate's view.
    DisplayIos();
    // Over a view of the caller's (may be null: no view can then be created).
    explicit DisplayIos(EAGLView* view);
    ~DisplayIos() override;

    bool IsApiSupported(int32_t api) override;
    bool CreateView(int32_t api) override;
    void DestroyView() override;
    bool CreateGraphics(int32_t type) override;
    void SetNativeOrientation(int32_t native) override;
    uint32_t GetNativeWidth() override;
    uint32_t GetNativeHeight() override;

    QZ::Platform::ESRenderer* GetRenderer() const { return mpRenderer.get(); }

private:
    bool mbOpenGLES20Available = false;
    EAGLView* mpView = nullptr;
    std::unique_ptr<QZ::Platform::ESRenderer> mpRenderer;
};

// Registers "Display<index>" (description "display <index>", id 400, that index, created on first
// use) with a factory that makes a DisplayIos.
void RegisterDisplayModule(int32_t index);

}  // namespace QZMCore
