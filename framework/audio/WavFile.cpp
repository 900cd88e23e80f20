/*
 * Finds the samples of a WAVE file in memory and describes their layout, without copying them:
 * WavData points into the caller's bytes, which have to outlive it. ParseWav steps from chunk to
 * chunk, takes the layout from the format chunk and stops at the first data chunk. GetWavFormat
 * then turns that layout into an OpenAL constant; a file can parse well and still get 0 there, for
 * instance with 24-bit samples.
 */
#include "framework/audio/WavFile.h"

#include <AL/al.h>

#include <cstring>

namespace QZ::Audio {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr size_t kRiffHeader = 12;   // "RIFF", size, "WAVE"
constexpr size_t kChunkHeader = 8;   // id, size
constexpr size_t kFmtMinimum = 16;
constexpr size_t kFmtExtensible = 40;  // with the sub-format GUID at offset 24

// Put together byte by byte, so the address needs no alignment and the host's byte order doesn't
// matter: 0x44 0xAC gives 0xAC44, which is 44100.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool IsPcm(const uint8_t* fmt, size_t size) {
    const uint16_t tag = Le16(fmt);
    if (tag == kFormatPcm) return true;
    // Extensible files name their real format in the first two bytes of the sub-format GUID.
    return tag == kFormatExtensible && size >= kFmtExtensible && Le16(fmt + 24) == kFormatPcm;
}

}  // namespace

bool ParseWav(const uint8_t* bytes, size_t size, WavData& out) {
    out = WavData{};
    if (!bytes || size < kRiffHeader || std::memcmp(bytes, "RIFF", 4) != 0 ||
        std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return false;

    // The RIFF size is not trusted: streaming writers leave it 0 or stale. The file's end is.
    bool haveFormat = false;
    size_t at = kRiffHeader;
    // at never passes size, so the subtraction can't wrap; a tail shorter than a chunk header ends
    // the walk.
    while (size - at >= kChunkHeader) {
        const uint8_t* chunk = bytes + at;
        const uint64_t chunkSize = Le32(chunk + 4);
        const size_t body = at + kChunkHeader;
        const size_t available = size - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < kFmtMinimum || chunkSize > available) return false;
            const uint8_t* fmt = bytes + body;
            if (!IsPcm(fmt, size_t(chunkSize))) return false;
            out.mnChannels = Le16(fmt + 2);
            out.mnSampleRate = Le32(fmt + 4);
            out.mnBitsPerSample = Le16(fmt + 14);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return false;
            // Sample sizes round up to whole bytes: two channels of 12 bits take 2 * ((12 + 7) /
            // 8) = 4 bytes a frame.
            const uint64_t frameBytes = uint64_t(out.mnChannels) * ((out.mnBitsPerSample + 7u) / 8u);
            if (frameBytes == 0 || out.mnSampleRate == 0) return false;
            uint64_t dataSize = chunkSize < available ? chunkSize : available;
            // With 4-byte frames, 1003 bytes are cut to 1000.
            dataSize -= dataSize % frameBytes;
            out.mpSamples = bytes + body;
            out.mnSize = uint32_t(dataSize);
            return true;
        }
        // Chunks are padded to an even size.
        const uint64_t next = uint64_t(body) + chunkSize + (chunkSize & 1);
        // The sum has 64 bits, so a chunk size near 4 GiB can't wrap round to an earlier offset
        // where size_t has 32.
        if (next >= size) break;
        at = size_t(next);
    }
    out = WavData{};
    return false;
}

int GetWavFormat(const WavData& wav) {
    if (wav.mnChannels == 1 && wav.mnBitsPerSample == 8) return AL_FORMAT_MONO8;
    if (wav.mnChannels == 1 && wav.mnBitsPerSample == 16) return AL_FORMAT_MONO16;
    if (wav.mnChannels == 2 && wav.mnBitsPerSample == 8) return AL_FORMAT_STEREO8;
    if (wav.mnChannels == 2 && wav.mnBitsPerSample == 16) return AL_FORMAT_STEREO16;
    return 0;
}

}  // namespace QZ::Audio
