// The UI runtime's input playback: a recorded input stream replayed over a small movie on
// _level0. The whole input is the stream. Each input gets a fresh runtime, which must give every
// block back at the end.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/fuzz/FuzzTarget.h"
#include "tools/moviebuilder/MovieBuilder.h"
#include "zin/display/ZinMovie.h"
#include "zin/display/ZinMovieLoader.h"
#include "zin/display/ZinPlayer.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinMemoryPool.h"
#include "zin/vm/ZinRuntime.h"

namespace {

std::vector<uint8_t> gPlaybackRecord, gPlaybackConstants;

int PlaybackLoadAtOnce(const char*, ZinMovieHandle* handle) {
    handle->AddRef();
    ZinMovieHandle* reference = handle;
    ZinAttachMovieData(&reference, gPlaybackRecord.data(), gPlaybackRecord.size(), gPlaybackConstants.data(), gPlaybackConstants.size(),
                       kZinNoHostContext);
    return 0;
}

}  // namespace

QZ_FUZZ_TARGET(playback) {
    MovieBuilder::Movie movie(100, 100, 33);
    movie.RootFrames().resize(2);
    const std::vector<uint8_t> stream(data, data + size);  // exactly the input's bytes
    const ZinHostCallbacks saved = gZinHostCallbacks;
    gZinHostCallbacks.Malloc = &std::malloc;
    gZinHostCallbacks.Free = &std::free;
    gZinHostCallbacks.SizedFree = nullptr;
    gZinHostCallbacks.LoadMovie = &PlaybackLoadAtOnce;
    if (movie.Build(&gPlaybackRecord, &gPlaybackConstants) && ZinInitMemory(65536, 16384, 65536, 16384) == 1 &&
        ZinInitialize(nullptr, 1) == 1) {
        ZinLoadMovie("Main", "_level0");
        ZinUpdate(1, ~0u);
        ZinStartInputPlayback(stream.empty() ? nullptr : stream.data(), stream.size());
        for (int update = 0; update < 64 && ZinInputPlaybackRunning(); ++update) ZinUpdate(3, ~0u);
        ZinStartInputPlayback(nullptr, 0);
        ZinShutdown();
    }
    ZinShutdownMemory();
    gZinHostCallbacks = saved;
    return 0;
}
