#pragma once
// Reading a RIFF WAVE file held in memory: the "fmt " and "data" chunks are found by walking the
// chunk list, so files with extra chunks (LIST, fact...) or a longer "fmt " chunk load too.

#include <cstddef>
#include <cstdint>

namespace QZ::Audio {

struct WavData {
    uint16_t mnChannels = 0;
    uint32_t mnSampleRate = 0;
    uint16_t mnBitsPerSample = 0;
    const uint8_t* mpSamples = nullptr;  // inside the parsed bytes
    uint32_t mnSize = 0;                 // whole frames only
};

// False when the bytes are not a PCM WAVE file with a "fmt " chunk before its "data" chunk. A data
// chunk that runs past the end of the bytes is cut to them.
bool ParseWav(const uint8_t* bytes, size_t size, WavData& out);

// The OpenAL format of 8- or 16-bit mono or stereo samples; 0 for any other layout.
int GetWavFormat(const WavData& wav);

}  // namespace QZ::Audio
