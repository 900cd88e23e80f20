#pragma once
// The UI runtime over a host that only counts its draws, for the frame benchmarks: memory from the
// C library, a movie attached at once from its images in memory. Made, it starts the runtime;
// gone, it shuts the runtime down and gives the host's table back.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zin/display/ZinMovie.h"
#include "zin/display/ZinMovieLoader.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinMemoryPool.h"
#include "zin/vm/ZinRuntime.h"

namespace QZBench {

class ZinCountingHost {
public:
    // The images must outlive the host: every movie loaded is this one, attached in place.
    ZinCountingHost(std::vector<uint8_t>& record, std::vector<uint8_t>& constants) : mSaved(gZinHostCallbacks) {
        spRecord = &record;
        spConstants = &constants;
        sDraws = 0;
        gZinHostCallbacks.Malloc = &std::malloc;
        gZinHostCallbacks.Free = &std::free;
        gZinHostCallbacks.LoadMovie = &LoadAtOnce;
        gZinHostCallbacks.GetSlot = [](ZinMovieContext*, int, const void*) { return reinterpret_cast<void*>(&sDraws); };
        gZinHostCallbacks.DrawShape = [](void*, ZinRenderCommand*) { ++sDraws; };
        ZinInitMemory(1 << 22, 1 << 18, 1 << 22, 1 << 18);
        ZinInitialize(nullptr, 1);
    }
    ~ZinCountingHost() {
        ZinShutdown();
        ZinShutdownMemory();
        gZinHostCallbacks = mSaved;
    }
    ZinCountingHost(const ZinCountingHost&) = delete;
    ZinCountingHost& operator=(const ZinCountingHost&) = delete;

    long Draws() const { return sDraws; }
    void ResetDraws() { sDraws = 0; }

private:
    static int LoadAtOnce(const char*, ZinMovieHandle* handle) {
        handle->AddRef();
        ZinMovieHandle* reference = handle;
        ZinAttachMovieData(&reference, spRecord->data(), spRecord->size(), spConstants->data(), spConstants->size(),
                           kZinNoHostContext);
        return 0;
    }

    static inline std::vector<uint8_t>* spRecord = nullptr;
    static inline std::vector<uint8_t>* spConstants = nullptr;
    static inline long sDraws = 0;
    ZinHostCallbacks mSaved;
};

}  // namespace QZBench
