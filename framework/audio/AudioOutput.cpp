#include "framework/audio/AudioOutput.h"

#include <AL/alext.h>

#include <chrono>
#include <vector>

namespace QZ::Audio {

namespace {

LPALCLOOPBACKOPENDEVICESOFT LoopbackOpen() {
    return reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
}

LPALCRENDERSAMPLESSOFT RenderSamples(ALCdevice* device) {
    return reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(device, "alcRenderSamplesSOFT"));
}

}  // namespace

bool AudioOutput::OpenDefault() {
    if (mKind != Kind::kNone) return false;
    const ALCchar* name = alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
    mpDevice = alcOpenDevice(name);
    if (mpDevice) {
        mKind = Kind::kDevice;
        return true;
    }
    return OpenLoopbackDevice(kNullFrequency, Kind::kNull);
}

bool AudioOutput::OpenLoopback(int frequency) {
    return mKind == Kind::kNone && frequency > 0 && OpenLoopbackDevice(frequency, Kind::kLoopback);
}

bool AudioOutput::OpenLoopbackDevice(int frequency, Kind kind) {
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
    LPALCLOOPBACKOPENDEVICESOFT open = LoopbackOpen();
    if (!open) return false;
    mpDevice = open(nullptr);
    if (!mpDevice) return false;
    mKind = kind;
    mnFrequency = frequency;
    return true;
}

ALCcontext* AudioOutput::CreateContext() {
    if (!mpDevice || mpContext) return nullptr;
    if (mKind == Kind::kDevice) {
        mpContext = alcCreateContext(mpDevice, nullptr);
        return mpContext;
    }
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,     ALC_SHORT_SOFT,
                                 ALC_FREQUENCY,            mnFrequency,
                                 0};
    mpContext = alcCreateContext(mpDevice, attributes);
    if (mpContext && mKind == Kind::kNull) {
        mbNullStop = false;
        mNullRenderer = std::thread(&AudioOutput::RunNullRenderer, this);
    }
    return mpContext;
}

bool AudioOutput::Render(int16_t* samples, int frames) {
    if (mKind != Kind::kLoopback || !mpContext || frames < 0) return false;
    LPALCRENDERSAMPLESSOFT render = RenderSamples(mpDevice);
    if (!render) return false;
    render(mpDevice, samples, frames);
    return true;
}

// Renders one period at a time against a steady clock, as a sound card would consume it, so that
// sources advance and finish.
void AudioOutput::RunNullRenderer() {
    LPALCRENDERSAMPLESSOFT render = RenderSamples(mpDevice);
    if (!render) return;
    std::vector<int16_t> discard(size_t(kNullPeriodFrames) * kChannels);
    const auto period = std::chrono::microseconds(int64_t(kNullPeriodFrames) * 1000000 / mnFrequency);
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mNullMutex);
    while (!mbNullStop) {
        render(mpDevice, discard.data(), kNullPeriodFrames);
        next += period;
        const auto now = std::chrono::steady_clock::now();
        if (next < now - 4 * period) next = now;  // after a stall, do not race to catch up
        mNullWake.wait_until(lock, next, [this] { return mbNullStop; });
    }
}

void AudioOutput::StopNullRenderer() {
    if (!mNullRenderer.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mNullMutex);
        mbNullStop = true;
    }
    mNullWake.notify_all();
    mNullRenderer.join();
}

void AudioOutput::Close() {
    StopNullRenderer();
    if (mpContext) {
        if (alcGetCurrentContext() == mpContext) alcMakeContextCurrent(nullptr);
        alcDestroyContext(mpContext);
        mpContext = nullptr;
    }
    if (mpDevice) {
        alcCloseDevice(mpDevice);
        mpDevice = nullptr;
    }
    mKind = Kind::kNone;
    mnFrequency = 0;
}

}  // namespace QZ::Audio
