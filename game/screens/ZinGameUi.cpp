/*
 * Forwards the game's UI requests to the one manager instance and the image cache, and makes
 * script calls by name with a varying number of text arguments. The state kept here besides the
 * listener is the queue of put-off calls: AfterQueuedInput fills it, Update drains it once the
 * manager has advanced, and Shutdown empties it without running what is left. Code that reads the
 * runtime's target or global object takes the runtime lock first, and that guard is released
 * before a put-off call runs.
 */
#include "game/screens/ZinGameUi.h"

#include <array>
#include <utility>

#include "game/screens/ZinLocalManagerObject.h"
#include "zin/host/ZinImageCache.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinPlayer.h"
#include "zin/display/ZinScriptCalls.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinRuntimeLock.h"

namespace {

using Caller = void (*)(const char*, char*, size_t, const char*, const char* const*);

// ZinCallFunction takes its texts as C arguments: one caller per count spreads the array.
template <size_t... I>
void CallWith(const char* name, char* result, size_t capacity, const char* target, const char* const* arguments) {
    // The index pack writes out arguments[0], arguments[1] and so on, so the count passed and the
    // number of texts cannot differ.
    ZinCallFunction(name, result, capacity, target, int32_t(sizeof...(I)), arguments[I]...);
}

// Turns a count into a plain function pointer: for N = 2 the sequence is 0, 1 and the result is
// the address of CallWith<0, 1>.
template <size_t N>
constexpr Caller CallerOf() {
    return []<size_t... I>(std::index_sequence<I...>) -> Caller { return &CallWith<I...>; }(std::make_index_sequence<N>{});
}

template <size_t... N>
constexpr std::array<Caller, sizeof...(N)> Callers(std::index_sequence<N...>) {
    return {CallerOf<N>()...};
}

// Built at compile time and indexed by the argument count, hence the extra entry: counts 0 to 32
// need 33 callers.
constexpr auto kCallers = Callers(std::make_index_sequence<ZinGameUi::kMaxArguments + 1>{});

}  // namespace

bool ZinGameUi::CallFunction(const char* name, const char* target, char* result, size_t resultCapacity,
                             int argumentCount, const char* const* arguments) {
    // Emptied before the checks, so a refused call leaves an empty text and not the buffer's
    // earlier content.
    if (result && resultCapacity > 0) result[0] = '\0';
    // A null argument array is accepted only with a count of 0. The range check also keeps the
    // index into kCallers within the table.
    if (!name || argumentCount < 0 || argumentCount > kMaxArguments || (argumentCount > 0 && !arguments)) return false;
    for (int i = 0; i < argumentCount; ++i) {
        if (!arguments[i]) return false;
    }
    kCallers[size_t(argumentCount)](name, result, result ? resultCapacity : 0, target, arguments);
    return true;
}

void ZinGameUi::RegisterLocalManagerObject() {
    ZinLockGuard lock;
    // Without the global object there is no table to look in or register with, so the call does
    // nothing and can be repeated later.
    if (!gZinGlobalExtension) return;
    // A runtime holds one: a second registration would replace the natives' object.
    if (gZinGlobalExtension->mTable.Get(ZinString(ZinLocalManagerObject::kClassName))) return;
    if (ZinLocalManagerObject* object = ZinLocalManagerObject::Create()) ZinRegisterExtensionObject(object);
}

namespace {

QZMZinManager& Manager() { return *QZMZinManager::GetInstance(); }

}  // namespace

// The manager was given the address of a member, which must be withdrawn before that member goes.
ZinGameUi::~ZinGameUi() { Manager().RemoveListener(&mListener); }

bool ZinGameUi::IsInitialised() const { return Manager().GetState() != QZMZinManager::kStateNone; }

void ZinGameUi::SetGraphics(QZ::Graphics::IOpenGLES11* gl) { Manager().SetGraphics(gl); }

QZ::Graphics::IOpenGLES11* ZinGameUi::GetGraphics() const { return Manager().GetGraphics(); }

void ZinGameUi::SetAllocator(ICoreAllocator* allocator) { Manager().SetAllocator(allocator); }

void ZinGameUi::Init(uint32_t width, uint32_t height) { Manager().Init(int32_t(width), int32_t(height)); }

void ZinGameUi::AddListener() { Manager().AddListener(&mListener); }

void ZinGameUi::RemoveListener() { Manager().RemoveListener(&mListener); }

void ZinGameUi::SetShouldLoop(bool loop) { Manager().SetShouldLoop(loop); }

void ZinGameUi::SetupRenderState() { Manager().SetupRenderState(); }

void ZinGameUi::ImageCacheInit() { ZinImageCache::Get().Init(); }

void ZinGameUi::ImageCacheClear() { ZinImageCache::Get().Clear(); }

void ZinGameUi::InstallBitmapDrawer() { gZinHostCallbacks.DrawBitmap = &ZinImageCache::DrawBitmap; }

QZ::Flare::IDisplayListener* ZinGameUi::GetDisplayListener() { return &Manager(); }

void ZinGameUi::LoadMovie(const char* name) {
    if (name) Manager().LoadMovie(name);
}

void ZinGameUi::Shutdown() {
    // Calls still waiting are dropped, not run.
    mAfterInput.clear();
    Manager().Shutdown();
}

void ZinGameUi::BeginFrame() { Manager().BeginFrame(); }

void ZinGameUi::Update(int32_t elapsedMs) {
    // A negative time would wrap in the unsigned type: -1 would become 4294967295 ms. It counts as
    // no time instead.
    Manager().Update(uint32_t(elapsedMs < 0 ? 0 : elapsedMs));
    RunCallsAfterInput();
}

// Records what to wait for. With 5 inputs taken and 2 queued the mark is 7 and the due step stays
// open; with an empty queue whose last input went in step 9, the latest one, the due step is 10 at
// once.
void ZinGameUi::AfterQueuedInput(std::function<void()> call) {
    PutOff putOff{nullptr, 0, 0, std::move(call)};
    {
        ZinLockGuard lock;
        // The input a step takes queues its actions for the next step: input still queued, or
        // taken by the last step, is waited for.
        if (const ZinAnimationTarget* target = ZinCurrentTarget();
            target && (target->mQueuedInputCount > 0 || (target->mSteps > 0 && target->mInputStep == target->mSteps))) {
            putOff.mpTarget = target;
            putOff.mMark = target->mTakenInputCount + uint64_t(target->mQueuedInputCount);
            if (target->mQueuedInputCount == 0) putOff.mDueStep = target->mSteps + 1;
        }
    }
    // The call runs at once only when nothing is waited for and no earlier call is pending;
    // otherwise it would overtake those before it.
    if (!putOff.mpTarget && mAfterInput.empty()) {
        putOff.mCall();
        return;
    }
    mAfterInput.push_back(std::move(putOff));
}

// Works from the front and stops at the first call that is not due, so a later one never passes an
// earlier one. A call without a target, queued only for its place in the order, runs as soon as it
// reaches the front.
void ZinGameUi::RunCallsAfterInput() {
    while (!mAfterInput.empty()) {
        {
            ZinLockGuard lock;
            const ZinAnimationTarget* target = ZinCurrentTarget();
            PutOff& head = mAfterInput.front();
            // Input that went with its target (another movie) holds nothing back.
            if (head.mpTarget && target == head.mpTarget) {
                if (head.mDueStep == 0) {
                    // An empty queue holds nothing of it either: taken, or dropped with a movie.
                    if (target->mTakenInputCount < head.mMark && target->mQueuedInputCount > 0) return;
                    // Taken in this update's steps: the next step has run its actions.
                    head.mDueStep = target->mSteps + 1;
                }
                // Input found taken after step 9 sets the due step to 10: at step 9 the call stays
                // queued, and an Update that reaches step 10 lets it go.
                if (target->mSteps < head.mDueStep) return;
            }
        }
        // Off the list first: the call may put off another.
        std::function<void()> call = std::move(mAfterInput.front().mCall);
        mAfterInput.pop_front();
        call();
    }
}

void ZinGameUi::EndFrame() { Manager().EndFrame(); }

void ZinGameUi::TouchBegan(int32_t, int32_t touch, float x, float y) { Manager().OnTouchBegan(nullptr, uint32_t(touch), x, y); }

void ZinGameUi::TouchMoved(int32_t, int32_t touch, float x, float y) { Manager().OnTouchMoved(nullptr, uint32_t(touch), x, y); }

void ZinGameUi::TouchEnded(int32_t, int32_t touch, float x, float y) { Manager().OnTouchEnded(nullptr, uint32_t(touch), x, y); }

void ZinGameUi::TouchCancelled(int32_t, int32_t touch, float x, float y) {
    Manager().OnTouchCancelled(nullptr, uint32_t(touch), x, y);
}
