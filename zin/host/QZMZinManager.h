#pragma once
// The game's owner of the UI runtime: installs the host callbacks, initialises the runtime with the
// game's limits, loads the bundle's outline fonts, keeps the screen-to-movie scale, turns touches
// into runtime input and runs the runtime once per frame between the GL state the host drawing
// relies on. One object for the process, used on the game thread only (the runtime locks itself).

#include <cstdint>
#include <vector>

#include "core/runtime/Allocator.h"
#include "framework/display/Display.h"
#include "framework/input/TouchScreen.h"

namespace QZ::Graphics {
class IOpenGLES11;
}

class IZinManagerListener {
public:
    virtual ~IZinManagerListener() = default;
    virtual void OnButtonPressed(const char* name) = 0;
    virtual void OnDoneFunction() = 0;
};

class QZMZinManager : public QZ::Flare::ITouchListener, public QZ::Flare::IDisplayListener {
public:
    // The host functions of the callback table.
    class ZinImplementation;

    // States: not initialised, started (movie size not yet known: updates without rendering),
    // running.
    enum State : int32_t { kStateNone = 0, kStateStarted = 1, kStateRunning = 2 };

    static QZMZinManager* GetInstance();

    void SetGraphics(QZ::Graphics::IOpenGLES11* graphics);
    QZ::Graphics::IOpenGLES11* GetGraphics() const { return mGraphics; }
    void SetAllocator(ICoreAllocator* allocator) { mAllocator = allocator; }
    ICoreAllocator* GetAllocator() const { return mAllocator; }
    void SetShouldLoop(bool loop) { mShouldLoop = loop ? 1 : 0; }
    bool GetShouldLoop() const { return mShouldLoop != 0; }
    int32_t GetState() const { return mState; }

    // False, changing nothing, unless the state is 0 and a graphics interface is set.
    bool Init(int32_t screenWidth, int32_t screenHeight);
    // The movie into _level0.
    void LoadMovie(const char* name);
    void Update(uint32_t elapsedMs);
    void BeginFrame();
    void EndFrame();
    void SetupRenderState();
    void SetScreenSize(int32_t width, int32_t height);
    // False when the state is 0.
    bool Shutdown();

    // The game's frame time as the update's milliseconds: 33 from two seconds on.
    static uint32_t FrameMilliseconds(double seconds);

    // Touches in screen pixels; only while running. One move per frame reaches the runtime.
    void OnTouchBegan(QZ::Flare::ITouchScreen* screen, uint32_t touch, float x, float y) override;
    void OnTouchMoved(QZ::Flare::ITouchScreen* screen, uint32_t touch, float x, float y) override;
    void OnTouchEnded(QZ::Flare::ITouchScreen* screen, uint32_t touch, float x, float y) override;
    void OnTouchCancelled(QZ::Flare::ITouchScreen* screen, uint32_t touch, float x, float y) override;
    // The display's new size rescales the UI.
    void OnDisplaySizeChanged(QZMCore::IDisplay* display, uint32_t width, uint32_t height) override;
    void OnDisplayOrientationChanged(QZMCore::IDisplay*, int32_t) override {}

    // A listener is added once; one removed during a notification is not called again.
    void AddListener(IZinManagerListener* listener);
    void RemoveListener(IZinManagerListener* listener);
    void NotifyButtonPressed(const char* name);
    void NotifyDone();
    size_t GetListenerCount() const;

private:
    QZMZinManager() = default;
    void Touch(float x, float y, int32_t event);
    void LoadFonts();
    void CloseFonts();
    void CompactListeners();

    int32_t mState = kStateNone;
    QZ::Graphics::IOpenGLES11* mGraphics = nullptr;
    uint8_t mMovedThisFrame = 0;
    uint8_t mShouldLoop = 0;
    ICoreAllocator* mAllocator = nullptr;
    std::vector<IZinManagerListener*, QZ::Allocator::CoreStdAllocator<IZinManagerListener*>> mListeners;
    int32_t mNulledListeners = 0;
};
