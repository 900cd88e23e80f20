#pragma once
// The game's UI binding over the UI runtime: named script calls through ZinCallFunction, the
// registration of the game's extension object, and the host operations of the game's start-up and
// frames through the UI manager and the image cache. Installed with SetGameUi. Main thread only.

#include <cstdint>
#include <deque>
#include <functional>

#include "game/IGameUi.h"
#include "zin/host/QZMZinManager.h"

struct ZinAnimationTarget;

class ZinGameUi : public IGameUi {
public:
    static constexpr int kMaxArguments = 32;

    ~ZinGameUi() override;

    // Calls the function under the runtime lock; more than kMaxArguments arguments are refused.
    bool CallFunction(const char* name, const char* target, char* result, size_t resultCapacity, int argumentCount,
                      const char* const* arguments) override;
    // The runtime takes one queued press or release a step: a call put off here runs after the
    // step that took the last input queued before it.
    void AfterQueuedInput(std::function<void()> call) override;
    // Creates ZinLocalManagerObject and registers it with the runtime, once per runtime.
    void RegisterLocalManagerObject() override;

    // The host's life: the UI manager's, with the image cache drawing the downloaded pictures.
    bool IsInitialised() const override;
    // FreeType, which stands in for the font scaler, takes its memory from the C library itself.
    void SetFontScalerMemoryHooks() override {}
    void SetGraphics(QZ::Graphics::IOpenGLES11* gl) override;
    QZ::Graphics::IOpenGLES11* GetGraphics() const override;
    void SetAllocator(ICoreAllocator* allocator) override;
    void Init(uint32_t width, uint32_t height) override;
    // The game's listener of the manager, whose two notices ask nothing of the game.
    void AddListener() override;
    void RemoveListener() override;
    void SetShouldLoop(bool loop) override;
    void SetupRenderState() override;
    void ImageCacheInit() override;
    void ImageCacheClear() override;
    // The image cache draws the bitmaps the host would (after Init, which installs the host's).
    void InstallBitmapDrawer() override;
    QZ::Flare::IDisplayListener* GetDisplayListener() override;
    void LoadMovie(const char* name) override;
    void Shutdown() override;

    void BeginFrame() override;
    // The host keeps no per-frame draw counters: nothing to reset.
    void ResetDrawStatistics() override {}
    void Update(int32_t elapsedMs) override;
    void EndFrame() override;

    void TouchBegan(int32_t source, int32_t touch, float x, float y) override;
    void TouchMoved(int32_t source, int32_t touch, float x, float y) override;
    void TouchEnded(int32_t source, int32_t touch, float x, float y) override;
    void TouchCancelled(int32_t source, int32_t touch, float x, float y) override;

private:
    struct PutOff {
        const ZinAnimationTarget* mpTarget;  // the runtime's target whose input it waits on
        uint64_t mMark;        // the input words that target has taken once its input is in
        uint64_t mDueStep;     // once the input is in: the step that has run its actions; 0 not yet
        std::function<void()> mCall;
    };
    // The calls that are due, in their order.
    void RunCallsAfterInput();

    std::deque<PutOff> mAfterInput;

    class Listener final : public IZinManagerListener {
    public:
        void OnButtonPressed(const char*) override {}
        void OnDoneFunction() override {}
    };
    Listener mListener;
};
