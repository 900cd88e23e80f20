#pragma once
// What the game asks of the UI runtime and its host. The game holds one installed binding; until
// the screens install theirs, the default below stands in: script calls do nothing, and the host
// keeps the graphics interface and the size it is given and clears each frame to the view's
// background colour. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>

class ICoreAllocator;
namespace QZ::Graphics {
class IOpenGLES11;
}
namespace QZ::Flare {
class IDisplayListener;
}

class IGameUi {
public:
    // The view's background colour of the unbound host, opaque green.
    static constexpr float kClearColor[4] = {0.0f, 1.0f, 0.0f, 1.0f};

    virtual ~IGameUi() = default;

    // Calls the named script function of the movie at `target` (null: _level0) with text arguments
    // (never null). The function's result, when `result` is given, is written there as text within
    // `resultCapacity` bytes. False when nothing was called.
    virtual bool CallFunction(const char* name, const char* target, char* result, size_t resultCapacity,
                              int argumentCount, const char* const* arguments);

    // Runs `call` once the movie has taken the input it received before it (at once when none
    // waits), after the calls put off before it: an outcome that came after a press is seen by
    // the movie after that press.
    virtual void AfterQueuedInput(std::function<void()> call) { call(); }

    // Registers the game's script extension object, which makes its natives callable.
    virtual void RegisterLocalManagerObject() {}

    // The host's life.
    virtual bool IsInitialised() const { return mbInitialised; }
    virtual void SetFontScalerMemoryHooks() {}
    virtual void SetGraphics(QZ::Graphics::IOpenGLES11* gl) { mpGl = gl; }
    virtual QZ::Graphics::IOpenGLES11* GetGraphics() const { return mpGl; }
    virtual void SetAllocator(ICoreAllocator* /*allocator*/) {}
    virtual void Init(uint32_t width, uint32_t height);
    virtual void AddListener() {}
    virtual void RemoveListener() {}
    virtual void SetShouldLoop(bool /*loop*/) {}
    virtual void SetupRenderState() {}
    virtual void ImageCacheInit() {}
    virtual void ImageCacheClear() {}
    virtual void InstallBitmapDrawer() {}
    // The host's display listener, added to the display while the host runs; null for none.
    virtual QZ::Flare::IDisplayListener* GetDisplayListener() { return nullptr; }
    virtual void LoadMovie(const char* /*name*/) {}
    virtual void Shutdown() { mbInitialised = false; }

    // The frame.
    virtual void BeginFrame() {}
    virtual void ResetDrawStatistics() {}
    virtual void Update(int32_t elapsedMs);
    virtual void EndFrame() {}

    // Touches, one at a time, in the view's pixels.
    virtual void TouchBegan(int32_t /*source*/, int32_t /*touch*/, float /*x*/, float /*y*/) {}
    virtual void TouchMoved(int32_t /*source*/, int32_t /*touch*/, float /*x*/, float /*y*/) {}
    virtual void TouchEnded(int32_t /*source*/, int32_t /*touch*/, float /*x*/, float /*y*/) {}
    virtual void TouchCancelled(int32_t /*source*/, int32_t /*touch*/, float /*x*/, float /*y*/) {}

protected:
    QZ::Graphics::IOpenGLES11* mpGl = nullptr;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    bool mbInitialised = false;
};

// The installed binding (a default one when none is installed). The binding must outlive its
// installation; null restores the default.
IGameUi& GetGameUi();
void SetGameUi(IGameUi* ui);

// Calls a script function of _level0 with no, one or two text arguments (null is passed as "").
bool GameUiCall(const char* name);
bool GameUiCall(const char* name, const char* argument);
bool GameUiCall(const char* name, const char* first, const char* second);
