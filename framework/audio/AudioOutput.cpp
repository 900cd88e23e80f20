#include "framework/audio/AudioOutput.h"

#include <AL/alext.h>
#include <dlfcn.h>
#include <errno.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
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

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Probing for a sound card makes OpenAL Soft and the ALSA library it loads print a dozen lines on a
// machine without one. OpenAL's log is off unless the user asked for it (ALSOFT_LOGLEVEL), and
// libasound's error handler, shared by every user of the library in the process, is silenced.
void QuietProbeMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        setenv("ALSOFT_LOGLEVEL", "0", 0);
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        if (void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL)) {
            using SetHandler = int (*)(Handler);
            if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(IgnoreAlsaError);
            // Kept loaded: the handler lives in this instance of the library.
        }
    });
}

}  // namespace

bool AudioOutput::OpenDefault() {
    if (mKind != Kind::kNone) return false;
    QuietProbeMessages();
    const ALCchar* name = alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
    mpDevice = alcOpenDevice(name);
    if (mpDevice) {
        mKind = Kind::kDevice;
        return true;
    }
    // The one line a machine without a sound card shows.
    std::fprintf(stderr, "%s: no audio device; sound is off\n", program_invocation_short_name);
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
