// The UI runtime's movie images: validation, then the attach pass and its reverse. The input is a
// flags byte, the record image's length (4 bytes, big-endian, cut to what is left), the record
// image and the constant image. Each input gets a fresh runtime, as the runtime's tests do, so
// that every input starts from the same interned strings and pools and must give them all back.
#include <cstdlib>
#include <vector>

#include "tests/fuzz/FuzzTarget.h"
#include "zin/display/ZinMovie.h"
#include "zin/display/ZinMovieHandle.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinMemoryPool.h"
#include "zin/vm/ZinRuntime.h"

namespace {

// Host resources are tokens: the runtime only hands them back.
char gGeometryToken;
char gSoundToken;
void* Geometry(ZinMovieContext*, int, const void*) { return &gGeometryToken; }
void ReleaseGeometry(void* geometry) {
    if (geometry != &gGeometryToken) __builtin_trap();  // released something it was not given
}
void* Sound(ZinMovieContext*, int, const char*) { return &gSoundToken; }
void ReleaseSound(void* sound, void*) {
    if (sound != &gSoundToken) __builtin_trap();
}

}  // namespace

QZ_FUZZ_TARGET(movie) {
    QZFuzz::Input input(data, size);
    const uint8_t flags = input.Byte();
    const uint32_t split = input.Word();
    const std::string recordText = input.Take(split);
    const std::string constantText = input.Rest();
    std::vector<uint8_t> record(recordText.begin(), recordText.end());
    const std::vector<uint8_t> constants(constantText.begin(), constantText.end());
    const std::vector<uint8_t> original = record;

    const ZinHostCallbacks saved = gZinHostCallbacks;
    gZinHostCallbacks.Malloc = &std::malloc;
    gZinHostCallbacks.Free = &std::free;
    gZinHostCallbacks.SizedFree = nullptr;
    gZinHostCallbacks.GetSlot = &Geometry;
    gZinHostCallbacks.ReleaseGeometry = &ReleaseGeometry;
    gZinHostCallbacks.SoundForCharacter = &Sound;
    gZinHostCallbacks.SoundRelease = &ReleaseSound;
    if (ZinInitMemory(65536, 16384, 65536, 16384) == 1 && ZinInitialize(nullptr, 1) == 1) {
        ZinMovieList movies;
        ZinMovieList* list = flags & 1 ? &movies : nullptr;
        (void)ZinMovie::ImageVersion(record.data(), record.size());
        for (int round = 0; round < (flags & 2 ? 2 : 1); ++round) {
            ZinMovie* movie = ZinMovie::Attach(record.data(), record.size(), constants.data(), constants.size(), 77,
                                               nullptr, list);
            if (!movie) {
                if (round == 0 && record != original) __builtin_trap();  // a rejected image was written
                break;
            }
            for (uint32_t i = 0; i < movie->ConstantCount() && i < 4096; ++i) (void)movie->Constant(i);
            for (uint32_t i = 0; movie->ImportHandle(i) && i < 4096; ++i) (void)movie->ImportPath(i);
            ZinMovie::Detach(movie);
        }
        movies.Clear();
        ZinShutdown();
    }
    ZinShutdownMemory();
    gZinHostCallbacks = saved;
    return 0;
}
