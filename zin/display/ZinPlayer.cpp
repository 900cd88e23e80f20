/*
 * Turns elapsed time into whole frames of the movie on _level0: the time is added to the remainder
 * kept in that movie's instance data and spent in frame intervals, each of which runs timers,
 * timelines, queued actions, input and loads in that order. ZinUpdate then drains pending
 * releases, collects garbage when asked to, and records the display list for the renderer. While a
 * recorded stream is replayed, RunPlayback puts its due records into the input queue and passes
 * time on one unit at a time. The stream's position and frame live in gPlayback, which the public
 * entries touch only under the runtime lock.
 */
#include "zin/display/ZinPlayer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinGarbage.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinMovie.h"
#include "zin/display/ZinMovieLoader.h"
#include "zin/display/ZinRender.h"
#include "zin/display/ZinScriptCalls.h"
#include "zin/display/ZinTimeline.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinReferencePasses.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinRuntimeLock.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinVariables.h"

// Grows by a full interval for each movie frame run and by 1 per update while _level0 holds no
// movie, so it moves in steps and not with the elapsed time passed in.
int32_t gZinRuntimeClock = 0;

namespace {

constexpr int32_t kHandleArraySize = 128;
constexpr int32_t kMaxArguments = 32;

// The stream is borrowed, not owned. position is the byte offset of the next unread record, and
// frame is compared with the time word that opens each record.
struct Playback {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    int32_t frame = 0;
};
Playback gPlayback;

// _level0 when it holds a movie.
ZinInstance* MovieLevel() {
    ZinAnimationTarget* target = ZinCurrentTarget();
    for (ZinInstance* c = target ? target->mLevels : nullptr; c; c = c->mNext) {
        // The first level at depth 0 decides: if it is not a movie instance the answer is null,
        // and later levels are not tried.
        if (!c->Record() || c->Record()->mDepth != 0) continue;
        return c->Kind() == kZinInstMovie ? c : nullptr;
    }
    return nullptr;
}

ZinMovie* MovieOf(ZinInstance* level) {
    ZinCharacterInst* record = level ? level->Record() : nullptr;
    return record ? record->mCharacter.mMovie : nullptr;
}

void ProcessQueuedInput(ZinAnimationTarget* target) { target->ProcessQueuedInput(); }

void ClearButtonInstances() {
    ZinButtonInstanceList* list = gZinButtonInstances;
    while (list && list->mCount > 0) {
        // The entry is taken off the count and nulled before its release, so anything the release
        // sets off finds a list that no longer holds the clip.
        ZinValue* clip = list->mEntries[--list->mCount].mClip;
        list->mEntries[list->mCount].mClip = nullptr;
        if (clip) clip->Release();
    }
}

void RecordFrameMarker() {
    if (!gZinInputRecorder) return;
    gZinRecordedFrame = gZinRuntimeClock;
    ZinRecordFrameMarker();
}

// Every handle counted for the frame, in a local array that grows with the list.
class FrameHandles {
public:
    // Without pool memory for a long list the local array stays in use, and its capacity of 128 is
    // the bound handed to Collect. The destructor frees with mCapacity, which is the allocated
    // count whenever mItems is not the local array.
    FrameHandles() {
        ZinMovieList* list = ZinPlayerMovieList();
        const int32_t count = list ? list->Count() : 0;
        if (count > kHandleArraySize && gZinMainPool) {
            mItems = static_cast<ZinMovieHandle**>(gZinMainPool->Alloc(sizeof(void*) * size_t(count)));
            if (mItems) mCapacity = count;
        }
        if (!mItems) mItems = mLocal;
        mCount = list ? list->Collect(mItems, mCapacity) : 0;
    }
    ~FrameHandles() {
        while (mCount > 0) mItems[--mCount]->Release();
        if (mItems != mLocal && gZinMainPool) gZinMainPool->Free(mItems, sizeof(void*) * size_t(mCapacity));
    }
    FrameHandles(const FrameHandles&) = delete;
    FrameHandles& operator=(const FrameHandles&) = delete;

private:
    ZinMovieHandle* mLocal[kHandleArraySize] = {};
    ZinMovieHandle** mItems = nullptr;
    int32_t mCapacity = kHandleArraySize;
    int32_t mCount = 0;
};

uint32_t ReadU32(size_t at) {
    uint32_t v;
    // Records have odd lengths (a name, a 5-byte marker), so words may sit at unaligned offsets
    // and have to be copied out rather than read through a pointer.
    std::memcpy(&v, gPlayback.data + at, 4);
    return v;
}

void EndPlayback() {
    gPlayback = Playback{};
    gZinInputPlayback = false;
    gZinInputRecorder = nullptr;
    if (gZinHostCallbacks.PlaybackEnd) gZinHostCallbacks.PlaybackEnd(1, 0);
}

void QueueWord(uint32_t word) {
    if (ZinAnimationTarget* target = ZinCurrentTarget()) target->QueueInput(word);
}

// A 24-byte record of an analog event: {time, word, x, y, index, controller}.
void QueueExtendedRecord(size_t at) {
    if (ZinAnimationTarget* target = ZinCurrentTarget()) {
        target->QueueExtendedInput(ReadU32(at + 8), ReadU32(at + 12), int32_t(ReadU32(at + 16)), int32_t(ReadU32(at + 20)));
    }
}

// Applies every record due at the playback frame; false when the stream ended (or broke off).
bool ApplyDueRecords() {
    while (gPlayback.position < gPlayback.size) {
        const size_t at = gPlayback.position, left = gPlayback.size - at;
        // Four time bytes and the kind byte are the least a record can have; a shorter tail ends
        // the stream.
        if (left < 5) return false;
        // A record for a later frame stays unread, and true tells RunPlayback to run the current
        // frame.
        if (ReadU32(at) > uint32_t(gPlayback.frame)) return true;
        const uint8_t kind = gPlayback.data[at + 4];
        size_t length = 4;
        switch (kind & 3) {
        case 0:
        case 1: {
            if (left < 8) return false;
            const uint32_t word = ReadU32(at + 4);
            // The top 15 bits select the long form: a word of 501 << 17 (65667072) gives 501 and a
            // 24-byte record, while other values take 8 bytes.
            const uint32_t high = word >> 17;
            length = high == 501 || high == 502 ? 24 : 8;
            if (left < length) return false;
            length == 24 ? QueueExtendedRecord(at) : QueueWord(word);
            break;
        }
        case 2: {
            const void* end = std::memchr(gPlayback.data + at + 5, 0, left - 5);
            if (!end) return false;
            const char* name = reinterpret_cast<const char*>(gPlayback.data + at + 5);
            // Time, kind, text and terminator: for the name "ab" the zero is found at offset 7, so
            // the record is 8 bytes long. The memchr above keeps the name from running past the
            // stream.
            length = size_t(static_cast<const uint8_t*>(end) - (gPlayback.data + at)) + 1;
            ZinLearnPlaybackName(name);
            break;
        }
        default:
            if ((kind & 0xF) == 3) {
                length = 5;
                if (!gZinInputRecorder && gZinHostCallbacks.RecordFrameMarker) {
                    char marker[16];
                    std::snprintf(marker, sizeof(marker), "%06d", gPlayback.frame);
                    gZinHostCallbacks.RecordFrameMarker(marker);
                }
            } else if ((kind & 0xF) == 7) {
                if (left < 8) return false;
                // The payload length is the 16-bit value at offset 6 and the payload starts at
                // offset 8; both are checked against the bytes left before the host sees them.
                uint16_t n;
                std::memcpy(&n, gPlayback.data + at + 6, 2);
                length = 8 + size_t(n);
                if (left < length) return false;
                if (gZinHostCallbacks.PlaybackHostData) gZinHostCallbacks.PlaybackHostData(gPlayback.data + at + 8, n);
            } else if ((kind & 0xF) == 11) {
                length = 24;
                if (left < length) return false;
                QueueExtendedRecord(at);
            }
            break;
        }
        gPlayback.position += length;
    }
    return false;
}

// Playback frames until the counter has advanced by `frames`.
void RunPlayback(int32_t frames, uint32_t mask) {
    ZinAnimationTarget* target = ZinCurrentTarget();
    ZinMovieLoader* loader = ZinPlayerMovieLoader();
    // A negative count adds nothing to the goal, so the loop does not run.
    const int32_t goal = gPlayback.frame + (frames > 0 ? frames : 0);
    while (gZinInputPlayback && gPlayback.frame < goal) {
        // Until every learned name is in state 2 or 4 the playback frame stands still and only
        // loads are worked on. Input therefore cannot reach a movie that is not there yet; timers
        // still tick while the next record is more than one frame away.
        if (!ZinNameStateMapOps::AllIn(2, 4)) {
            if (gPlayback.position + 4 <= gPlayback.size && ReadU32(gPlayback.position) > uint32_t(gPlayback.frame) + 1 &&
                target) {
                target->UpdateIntervals(16);
            }
            ZinProcessMovieLoads(loader);
            return;
        }
        if (!ApplyDueRecords()) {
            EndPlayback();
            return;
        }
        if (MovieLevel()) {
            // One unit of time per playback frame: with an interval of 33 and no remainder, the
            // movie advances on the 33rd pass. The playback frame is counted even when no movie
            // frame ran.
            if (ZinAdvanceTime(1, mask)) RecordFrameMarker();
            ++gPlayback.frame;
        } else {
            ZinProcessMovieLoads(loader);
            return;
        }
    }
}

}  // namespace

bool ZinAdvanceTime(int32_t elapsed, uint32_t mask) {
    ZinLockGuard lock;
    ZinAnimationTarget* target = ZinCurrentTarget();
    ZinInstance* level = MovieLevel();
    ZinMovie* movie = MovieOf(level);
    if (!target || !level || !movie) return false;
    const int32_t interval = int32_t(movie->FrameInterval());
    // An interval of zero or less would keep the loop below from ever ending.
    if (interval <= 0) return false;
    // The sum is 64-bit so a large elapsed time cannot overflow. With an interval of 33, a
    // remainder of 10 and 60 elapsed, t is 70: two frames run and 4 is stored for the next call.
    int64_t t = int64_t(elapsed) + static_cast<ZinMovieCIHData*>(level->mData)->mFrameRemainder;
    bool ran = false;
    while (t >= interval) {
        ++target->mSteps;
        target->UpdateIntervals(float(interval));
        ZinAdvanceClipFrames(&target->mLevels, mask, true);
        ZinRunActionPool(target);
        ProcessQueuedInput(target);
        ZinProcessMovieLoads(&target->mLoader);
        gZinRuntimeClock += interval;
        ran = true;
        if (!MovieLevel()) return true;  // _level0 lost its movie: the frame loop ends here
        t -= interval;
        // While recording, one call runs at most one frame, so ZinUpdate writes a marker for each.
        // The unspent time stays in the remainder and is caught up by later calls.
        if (gZinInputRecorder) break;
    }
    // Looked up again because the scripts and loads run above may have put another instance on
    // _level0.
    level = MovieLevel();
    if (level) static_cast<ZinMovieCIHData*>(level->mData)->mFrameRemainder = int32_t(t);
    // The frame's button instances and mask matrices, before the render walk reads them.
    ClearButtonInstances();
    ZinVisitInstances(target->mLevels, mask);
    return ran;
}

void ZinUpdate(int32_t elapsed, uint32_t mask) {
    ZinLockGuard lock;
    ZinAnimationTarget* target = ZinCurrentTarget();
    if (!target) return;
    {
        // The counted handles keep the listed movies alive until the end of this block, even if a
        // script or load drops them during the frame.
        FrameHandles handles;
        if (gZinInputPlayback) {
            RunPlayback(elapsed, mask);
        } else if (!MovieLevel()) {
            // Loads must go on without a movie, or a first one could never reach _level0. Input
            // queued meanwhile is counted as taken and dropped, so it does not reach the movie
            // that arrives later.
            ZinProcessMovieLoads(&target->mLoader);
            gZinRuntimeClock += 1;
            target->mTakenInputCount += uint64_t(target->mQueuedInputCount);
            target->mQueuedInputCount = 0;
        } else if (ZinAdvanceTime(elapsed, mask)) {
            RecordFrameMarker();
        }
        ZinDrainPendingReleases();
        // Cleared first: a zombie purged by the collection asks for the next one.
        if (gZinCollectRequested) {
            gZinCollectRequested = false;
            ZinCollectGarbage();
        }
    }
    ZinRenderContext* context = gZinRenderContext.load();
    // When the next list is still with the renderer nothing is recorded in this update, and the
    // list published last stays current.
    if (context && context->BeginList()) {
        // Collected afresh, since the pass above may have loaded or unloaded movies.
        FrameHandles handles;
        ZinTransformStack& stack = gZinTransformStack;
        if (stack.mEntries && stack.mIndex + 1 < stack.mCount) {
            // Drawing starts from entry 1, reset to the identity, and the index goes back to 0
            // afterwards whatever the walk left on the stack.
            ++stack.mIndex;
            stack.ResetTop();
            ZinRenderDisplayList(target->mLevels, 0, 0, mask, true);
            stack.mIndex = 0;
        }
        context->PublishList();
    }
}

void ZinStartInputPlayback(const uint8_t* stream, size_t size) {
    ZinLockGuard lock;
    // Position and frame start again at 0. A null or empty stream just switches playback off,
    // without the PlaybackEnd callback that EndPlayback makes.
    gPlayback = Playback{};
    if (stream && size) {
        gPlayback.data = stream;
        gPlayback.size = size;
    }
    gZinInputPlayback = gPlayback.data != nullptr;
}

bool ZinInputPlaybackRunning() {
    ZinLockGuard lock;
    return gZinInputPlayback;
}

void ZinCallFunction(const char* name, char* buffer, size_t capacity, const char* targetPath, int32_t count, ...) {
    ZinLockGuard lock;
    // Emptied before the checks, so a refused call or a path that names no clip leaves an empty
    // text.
    if (buffer && capacity) buffer[0] = '\0';
    if (!name || count < 0 || count > kMaxArguments) return;
    ZinValue* target = nullptr;
    if (targetPath) {
        target = ZinAsClip(
            ZinVariables::Get(&gZinExecContext, ZinGetLevel(0), nullptr, ZinString(targetPath), true, false, false));
        if (!target) return;
    }
    ZinValue* arguments[kMaxArguments];
    va_list list;
    va_start(list, count);
    int32_t made = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* text = va_arg(list, const char*);
        ZinValue* value = ZinCreateString(text ? text : "");
        // A string that could not be created is passed as undefined, which keeps the argument
        // count. It is counted like the others, so the release loop treats all entries alike.
        if (!value) value = gZinUndefined;
        value->AddRef();
        arguments[made++] = value;
    }
    va_end(list);
    ZinCallNamedFunction(name, buffer, capacity, target, made, arguments);
    for (int32_t i = made - 1; i >= 0; --i) arguments[i]->Release();
    ZinDrainPendingReleases();
}

void ZinGetVariableAsString(const char* path, char* buffer, size_t capacity) {
    ZinLockGuard lock;
    if (!buffer || !capacity) return;
    buffer[0] = '\0';
    ZinValue* value = path ? ZinVariables::Get(&gZinExecContext, ZinGetLevel(0), nullptr, ZinString(path), true,
                                               false, false)
                           : nullptr;
    if (!value) value = gZinUndefined;
    // Held across the conversion so the value cannot be freed while its text is being made.
    value->AddRef();
    ZinConvertText::ToCString(value, buffer, capacity);
    value->Release();
}

void ZinGetMovieSize(int32_t* width, int32_t* height) {
    ZinLockGuard lock;
    ZinAnimationTarget* target = ZinCurrentTarget();
    if (!target || !target->mLevels) return;
    ZinMovie* movie = MovieOf(MovieLevel());
    // Either pointer may be null when the caller wants only one of the sizes.
    if (width) *width = movie ? movie->Width() : 0;
    if (height) *height = movie ? movie->Height() : 0;
}
