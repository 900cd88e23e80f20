// The UI runtime playing a movie image that validation accepted: the host attaches the image when
// the runtime loads "Main" into _level0, then frames run (timelines, actions, the render walk and
// the render of its list), _level0 is emptied and loaded again (init actions rearmed), and the
// runtime shuts down. The input is the movie harness's: a flags byte, the record image's length
// (4 bytes, big-endian, cut to what is left), the record image and the constant image; flags bits
// 0-2 add frames, bit 3 makes the frames long (several movie frames an update). Each input gets a
// fresh runtime, which must give every block back.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/fuzz/FuzzTarget.h"
#include "zin/display/ZinMovie.h"
#include "zin/display/ZinMovieHandle.h"
#include "zin/display/ZinMovieLoader.h"
#include "zin/display/ZinPlayer.h"
#include "zin/display/ZinRender.h"
#include "zin/vm/ZinCoreNatives.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinMemoryPool.h"
#include "zin/vm/ZinRuntime.h"

namespace {

// The images in blocks of exactly their size, so that a read past either is seen.
uint8_t* gRecord = nullptr;
size_t gRecordSize = 0;
uint8_t* gConstants = nullptr;
size_t gConstantSize = 0;

// Every movie asked for, "Main" and whatever it imports, is the input's image, as long as the
// program's host would look for its file: other names fail as they fail there. (An import without
// a name matches no loaded movie, so answering it would ask again for ever.)
int LoadAtOnce(const char* name, ZinMovieHandle* handle) {
    handle->AddRef();
    ZinMovieHandle* reference = handle;
    if (!ZinIsHostSafeName(name)) {
        ZinFailMovieLoad(&reference);
        return 0;
    }
    ZinAttachMovieData(&reference, gRecord, gRecordSize, gConstants, gConstantSize, kZinNoHostContext);
    return 0;
}

// Host resources are tokens: the runtime only hands them back or draws them.
char gPlayMovieGeometryToken;
char gPlayMovieSoundToken;
void* PlayMovieGeometry(ZinMovieContext*, int, const void*) { return &gPlayMovieGeometryToken; }
void PlayMovieReleaseGeometry(void* geometry) {
    if (geometry != &gPlayMovieGeometryToken) __builtin_trap();  // released something it was not given
}
void DrawShape(void* geometry, ZinRenderCommand*) {
    if (geometry != &gPlayMovieGeometryToken) __builtin_trap();  // drew something it was not given
}
void* PlayMovieSound(ZinMovieContext*, int, const char*) { return &gPlayMovieSoundToken; }

// Scripts run with a budget of backward branches and block runs, so a movie that loops for ever
// (by a branch, a recursion or frames calling each other) plays its loops until the budget is
// spent and then ends like one that exhausted a limit.
constexpr int64_t kScriptSteps = 20000;

}  // namespace

QZ_FUZZ_TARGET(playmovie) {
    QZFuzz::Input input(data, size);
    const uint8_t flags = input.Byte();
    const uint32_t split = input.Word();
    const std::string recordText = input.Take(split);
    const std::string constantText = input.Rest();
    gRecordSize = recordText.size();
    gConstantSize = constantText.size();
    // malloc gives the 4-byte alignment the runtime asks of a record image.
    gRecord = static_cast<uint8_t*>(std::malloc(gRecordSize ? gRecordSize : 1));
    gConstants = static_cast<uint8_t*>(std::malloc(gConstantSize ? gConstantSize : 1));
    if (gRecordSize) std::memcpy(gRecord, recordText.data(), gRecordSize);
    if (gConstantSize) std::memcpy(gConstants, constantText.data(), gConstantSize);

    const ZinHostCallbacks saved = gZinHostCallbacks;
    gZinHostCallbacks.Malloc = &std::malloc;
    gZinHostCallbacks.Free = &std::free;
    gZinHostCallbacks.SizedFree = nullptr;
    gZinHostCallbacks.LoadMovie = &LoadAtOnce;
    gZinHostCallbacks.GetSlot = &PlayMovieGeometry;
    gZinHostCallbacks.ReleaseGeometry = &PlayMovieReleaseGeometry;
    gZinHostCallbacks.DrawShape = &DrawShape;
    gZinHostCallbacks.SoundForCharacter = &PlayMovieSound;
    if (ZinInitMemory(65536, 16384, 65536, 16384) == 1 && ZinInitialize(nullptr, 1) == 1) {
        ZinSetScriptStepBudget(kScriptSteps);
        const int frames = 2 + (flags & 7);
        const int32_t elapsed = flags & 8 ? 200 : 33;
        for (int pass = 0; pass < 2; ++pass) {
            ZinLoadMovie("Main", "_level0");
            for (int frame = 0; frame < frames; ++frame) {
                ZinUpdate(elapsed, ~0u);
                ZinRender(elapsed, ~0u);
            }
            if (pass == 0) {
                ZinLoadMovie("", "_level0");
                ZinUpdate(elapsed, ~0u);
            }
        }
        ZinShutdown();
        ZinSetScriptStepBudget(-1);
    }
    ZinShutdownMemory();
    gZinHostCallbacks = saved;
    std::free(gRecord);
    std::free(gConstants);
    gRecord = gConstants = nullptr;
    return 0;
}
