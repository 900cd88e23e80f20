#pragma once
// The game's sound effects and music. Sounds are loaded by path into a bank keyed by the name hash
// of the path: ".wav" files become OpenAL buffers played on a pool of 32 sources, ".mp3" files are
// music played by the one music player. Main thread only.

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>
#include <unordered_map>

#include "core/runtime/Allocator.h"
#include "framework/audio/AudioOutput.h"

class SoundResource;

class SoundEngine {
public:
    static constexpr int kSourceCount = 32;
    static constexpr size_t kBankBuckets = 40;
    static constexpr float kBankMaxLoadFactor = 100000.0f;

    // A loopback output the owner renders (GetOutput().Render): no sound card needed, and time
    // advances only as samples are rendered. Its music has no feeder thread: the owner calls
    // FeedMusic before each render.
    struct LoopbackOutput {
        int mnFrequency = 44100;
    };

    // The default device, or the silent null output when there is no sound card.
    SoundEngine();
    explicit SoundEngine(LoopbackOutput output);
    virtual ~SoundEngine();
    SoundEngine(const SoundEngine&) = delete;
    SoundEngine& operator=(const SoundEngine&) = delete;

    // Nothing for an id that is not loaded. `position` is null or three floats; with a position the
    // sound fades between the reference and maximum distances.
    virtual void Play(uint32_t id, const float* position, bool loop, float gain, float referenceDistance,
                      float maxDistance);
    virtual void Stop(uint32_t id);
    virtual void StopAll();
    virtual void Pause(uint32_t id);
    virtual void PauseAll();
    virtual void ResumeSound(uint32_t id);
    virtual void ResumeAll();
    // The id of the path, loaded or not: ".wav" and ".mp3" (any case) are stored, other
    // extensions are not.
    virtual uint32_t Load(const char* path);
    // False when the id is not in the bank.
    virtual bool Unload(uint32_t id);

    void SetVolume(uint32_t id, float gain);
    static uint32_t GetSoundId(const char* path);
    bool IsOtherAudioPlaying() const { return mbOtherAudioPlaying; }
    void RefreshAudioSession(bool flag);
    void StopOtherAudio();
    // Focus lost: no OpenAL context is current.
    void Suspend();
    // Focus regained: the engine's context is current again.
    void Resume();
    // Once a second: pauses the music while another application plays audio, resumes it after.
    void Update();

    // The sound loaded under the id, or null.
    SoundResource* Find(uint32_t id) const;
    QZ::Audio::AudioOutput& GetOutput() { return mOutput; }

private:
    struct SourceEntry {
        ALuint mnSource = 0;
        bool mbLooping = false;
        ALenum mnState = 0;
        uint32_t mnSoundId = 0;
    };

    using Bank = std::unordered_map<uint32_t, SoundResource*, std::hash<uint32_t>, std::equal_to<uint32_t>,
                                    QZ::Allocator::CoreStdAllocator<std::pair<const uint32_t, SoundResource*>>>;

    void Construct(bool loopback, int frequency);
    void InitOpenAL(bool loopback, int frequency);
    void ShutdownOpenAL();
    // Starts the buffer on the first source that is neither playing nor paused, refreshing the
    // cached states once when none looks free; the sound is dropped when all 32 are busy.
    void AcquireSource(uint32_t id, ALuint buffer, bool loop, const float* position, const float* velocity,
                       float gain, float referenceDistance, float maxDistance);
    SourceEntry* FindFreeSource();
    void DestroyResource(uint32_t id, SoundResource* resource);

    QZ::Audio::AudioOutput mOutput;
    ALCcontext* mpContext = nullptr;
    ALCdevice* mpDevice = nullptr;
    Bank mBank;
    bool mbOtherAudioPlaying = false;
    SourceEntry mSources[kSourceCount];
};
