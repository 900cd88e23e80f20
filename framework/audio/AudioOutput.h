#pragma once
// Where the sound engine's OpenAL device comes from. The default playback device is tried first.
// A machine without a sound card cannot open it, and OpenAL Soft picks its back-end once per
// process, so it does not fall back by itself: the output then becomes a loopback device that a
// thread of ours renders at the real-time pace and throws away, the way OpenAL Soft's null back-end
// does. Sounds play silently and finish on time.
// A loopback output that the owner renders itself (Render) mixes deterministically: time advances
// only as samples are rendered, and no sound card is needed.

#include <AL/alc.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace QZ::Audio {

class AudioOutput {
public:
    enum class Kind { kNone, kDevice, kNull, kLoopback };

    // Format of the loopback kinds: 16-bit interleaved stereo.
    static constexpr int kChannels = 2;
    static constexpr int kNullFrequency = 44100;
    static constexpr int kNullPeriodFrames = 1024;

    AudioOutput() = default;
    ~AudioOutput() { Close(); }
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // The default device, else the null output; false when neither opens.
    bool OpenDefault();
    // A loopback device mixing at `frequency` Hz, rendered only by Render.
    bool OpenLoopback(int frequency);

    // The one context of the output, made with the attributes its kind needs. The null output's
    // renderer starts with it. Null when the context cannot be made or one exists already.
    ALCcontext* CreateContext();
    // Destroys the context (stopping the null output's renderer first) and closes the device.
    void Close();

    // Mixes `frames` stereo frames of a loopback output into `samples`; false for other kinds.
    bool Render(int16_t* samples, int frames);

    Kind GetKind() const { return mKind; }
    ALCdevice* GetDevice() const { return mpDevice; }
    ALCcontext* GetContext() const { return mpContext; }
    int GetFrequency() const { return mnFrequency; }

private:
    bool OpenLoopbackDevice(int frequency, Kind kind);
    void RunNullRenderer();
    void StopNullRenderer();

    Kind mKind = Kind::kNone;
    ALCdevice* mpDevice = nullptr;
    ALCcontext* mpContext = nullptr;
    int mnFrequency = 0;

    std::thread mNullRenderer;
    std::mutex mNullMutex;
    std::condition_variable mNullWake;
    bool mbNullStop = false;
};

}  // namespace QZ::Audio
