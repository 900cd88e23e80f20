#pragma once
// The platform's music player on Linux: an MP3 file decoded by libmpg123 and streamed through one
// OpenAL source of the sound engine's context, kept fed by a thread of the player, so music plays on
// by itself between the game's calls. One file at a time. On an output its owner renders itself,
// the owner feeds the player instead, before each render, so that mixing stays deterministic.

#include <AL/al.h>
#include <AL/alc.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct mpg123_handle_struct;

namespace QZ::Audio {

class MusicPlayer {
public:
    static constexpr int kBufferCount = 4;
    static constexpr int kBufferFrames = 8192;
    static constexpr int kFeedPeriodMs = 20;

    // Who keeps the queue fed while music plays.
    enum class Feeding { kThread, kCaller };

    MusicPlayer() = default;
    ~MusicPlayer();
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    // The context the music plays in; null unloads the music and leaves the player mute. Any
    // loaded file is unloaded when the context changes. With kCaller, Play starts no thread and
    // the music goes on only as far as the owner calls Pump.
    void SetContext(ALCcontext* context, Feeding feeding = Feeding::kThread);

    // Opens the file and decodes its first block; false (nothing loaded) when there is no context
    // or the file is not MPEG audio.
    bool Load(const char* path);
    void SetVolume(float volume);
    // Fills the queue ahead of Play.
    void PrepareToPlay();
    // -1 repeats forever, 0 plays once, n plays n more times.
    void SetNumberOfLoops(int loops);
    // Starts, or continues from where Stop left off; at the end of the file, starts over.
    void Play();
    // Halts and keeps the position.
    void Stop();
    bool IsPlaying() const;
    // One round of the feeder on the caller's thread: refills the buffers played, restarts a
    // source that ran dry before they were refilled, and notices the end of the music.
    void Pump();
    // Buffers queued and not played yet: kBufferCount when the queue is full.
    int GetPendingBuffers() const;

private:
    void UnloadLocked();
    bool OpenDecoder(const char* path);
    void CloseDecoder();
    bool SameFormat();
    // Decodes up to one buffer's worth, looping as the loop count says; 0 bytes at the end.
    size_t Decode(int16_t* out, size_t capacityBytes);
    // Takes back the buffers played and queues decoded audio in every free buffer; the number
    // queued. Under the lock, like everything that touches the source.
    int FillQueue();
    // Unqueues the first `count` buffers, which must have played, into the free ones.
    void TakeBack(ALint count);
    // A round of the feeder: fills the queue, restarts a source that ran dry, notices the end.
    void Feed();
    bool QueueBuffer(ALuint buffer);
    void RunFeeder();
    void StopFeeder();

    mutable std::mutex mMutex;
    std::condition_variable mWake;
    std::thread mFeeder;
    bool mbFeederStop = false;

    ALCcontext* mpContext = nullptr;
    Feeding mFeeding = Feeding::kThread;
    ALuint mnSource = 0;
    ALuint mBuffers[kBufferCount] = {};
    ALuint mFree[kBufferCount] = {};  // the buffers not on the source's queue
    int mnFree = 0;
    mpg123_handle_struct* mpDecoder = nullptr;
    int mnFile = -1;  // the decoder's file, which it reads but does not own
    long mnRate = 0;
    int mnChannels = 0;
    int mnLoops = 0;
    float mfVolume = 1.0f;
    bool mbPlaying = false;  // playing as the game sees it: between Play and Stop or the end
    bool mbEnded = false;    // the decoder has given its last byte
    std::vector<int16_t> mDecodeBlock;
};

}  // namespace QZ::Audio

// The music player and the audio session as the sound engine uses them, over one process-wide
// player state.

// Sets up the audio session with the ambient category and creates the player.
void InitAudioSession();
// Logs an interruption's begin (1) or end (0); changes nothing.
void OnAudioSessionInterruption(uint32_t state);
// Whether another application plays audio now (the session's 'othr' property).
bool IsOtherAudioPlayingNow();
// With the flag set: ambient category, session active.
void SetAmbientAudioCategory(bool flag);
void PlayMusicFile(const char* path, int loops, float volume);
void StopMusic();
void PauseMusic();
void ResumeMusic();
void SetMusicVolume(float volume);
void ReleaseMusicPlayer();
// Whether music is loaded (a file was played and not stopped).
bool IsMusicLoaded();

// Linux: the context the player's music plays in, set by the sound engine when its OpenAL context
// exists and cleared (null) before it is destroyed.
void SetMusicOutput(ALCcontext* context,
                    QZ::Audio::MusicPlayer::Feeding feeding = QZ::Audio::MusicPlayer::Feeding::kThread);
// Linux: one round of the music's feeder on the caller's thread; the owner of an output fed by the
// caller calls it before each render.
void FeedMusic();
