/*
 * Holds the sounds' paths and turns WAV files into OpenAL buffers. Setting an effect's name copies
 * the path and then loads it: the whole file is read into a temporary block, parsed and handed to
 * OpenAL. Music stops at the copied path. Loading and deleting an effect need a current OpenAL
 * context.
 */
#include "framework/audio/SoundResource.h"

#include <AL/al.h>

#include <cstring>

#include "core/io/StreamProxy.h"
#include "core/runtime/Allocator.h"
#include "framework/audio/WavFile.h"

namespace {

constexpr char kNameOwner[] = "SoundResource::mpName";
constexpr char kFileOwner[] = "SoundBufferResource::Load";

}  // namespace

void SoundResource::SetName(const char* path) {
    ICoreAllocator* allocator = QZ::Allocator::GetDefaultAllocator();
    if (mpName) allocator->Free(mpName);
    // Cleared before the copy, so a null path or a failed allocation leaves no name, and Load then
    // has nothing to read.
    mpName = nullptr;
    if (!path) return;
    const size_t length = std::strlen(path);
    mpName = static_cast<char*>(allocator->Alloc(uint32_t(length + 1), kNameOwner, 0));
    if (mpName) std::memcpy(mpName, path, length + 1);
}

SoundResource::~SoundResource() {
    if (mpName) QZ::Allocator::GetDefaultAllocator()->Free(mpName);
}

void SoundBufferResource::SetName(const char* path) {
    SoundResource::SetName(path);
    Load();
}

void SoundBufferResource::DeleteBuffer() {
    if (mnBuffer) {
        ALuint buffer = mnBuffer;
        alDeleteBuffers(1, &buffer);
    }
    mnBuffer = 0;
    mnFormat = 0;
    mnSize = 0;
    mnFrequency = 0;
}

void SoundBufferResource::Load() {
    // The old buffer goes first, so each early return below leaves buffer 0 and a size of 0.
    DeleteBuffer();
    if (!mpName) return;

    QZ::IO::StreamProxy proxy(mpName, QZ::IO::StreamProxy::kModeFile);
    if (!proxy.Open()) return;
    const int32_t size = proxy.GetSize();
    if (size <= 0) return;
    ICoreAllocator* allocator = QZ::Allocator::GetDefaultAllocator();
    auto* bytes = static_cast<uint8_t*>(allocator->Alloc(uint32_t(size), kFileOwner, 0));
    if (!bytes) return;
    int32_t have = 0;
    // A read may give less than asked: 10000 bytes can arrive as 4096, 4096 and 1808. If the file
    // ends early, only the bytes received are parsed.
    while (have < size) {
        const int32_t got = proxy.Read(bytes + have, uint32_t(size - have));
        if (got <= 0) break;
        have += got;
    }
    proxy.Close();

    QZ::Audio::WavData wav;
    const int format = QZ::Audio::ParseWav(bytes, size_t(have), wav) ? QZ::Audio::GetWavFormat(wav) : 0;
    if (format != 0) {
        ALuint buffer = 0;
        // Clears any older error, so the check below sees only that of alGenBuffers.
        alGetError();
        alGenBuffers(1, &buffer);
        if (alGetError() == AL_NO_ERROR) {
            // OpenAL copies the samples, so the file's block can be freed afterwards.
            alBufferData(buffer, format, wav.mpSamples, ALsizei(wav.mnSize), ALsizei(wav.mnSampleRate));
            // Samples OpenAL refuses (a rate past its signed range) leave no empty buffer behind
            // that would report a size.
            if (alGetError() == AL_NO_ERROR) {
                mnBuffer = buffer;
                mnFormat = format;
                mnSize = wav.mnSize;
                mnFrequency = wav.mnSampleRate;
            } else {
                alDeleteBuffers(1, &buffer);
            }
        }
    }
    allocator->Free(bytes, uint32_t(size));
}
