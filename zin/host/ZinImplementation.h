#pragma once
// The host side of the runtime's callback table: the functions the UI manager installs.

#include <cstddef>
#include <cstdint>

#include "zin/host/QZMZinManager.h"

class QZMZinManager::ZinImplementation {
public:
    // Stores the host functions in their slots (the others are left as they are) and resets the
    // host drawing and text state.
    static void InstallCallbacks();

    // Slot 0: the default allocator under the host's name; slot 1 gives the block back.
    static void* Malloc(size_t size);
    static void Free(void* block);
    // Slot 6: formats the text and discards it.
    static void Print(const char* format, ...);
    // Slot 27: "stream_%04d.wav" of the stream number, in a buffer of the host's.
    static const char* StreamSoundName(struct ZinMovieContext* context, int stream);
    // The text's width in movie units as the rasteriser gives it (size and box width in movie
    // units; the size through the outputs).
    static int32_t MeasureString(const char* fontName, float size, const char* text, int32_t* width, int32_t* height,
                                 int32_t wrap, int32_t style, float boxWidth, int32_t firstLine);
};
