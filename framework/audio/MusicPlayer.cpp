/*
 * Streams a music file by decoding it with mpg123 into a few OpenAL buffers that circulate on one
 * source, and wraps one such player in process-wide functions. Load puts the buffers on a free
 * list; FillQueue takes played ones back, decodes into them and queues them again. Feed repeats
 * this from the feeder thread or from Pump, and notices starvation and the end. The player's mutex
 * guards the decoder and source state, while the process-wide state has no lock of its own. A
 * context must be set before a file can load.
 */
#include "framework/audio/MusicPlayer.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>
#include <mpg123.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/io/RegularFile.h"
#include "core/trace/Tracer.h"
#include "framework/audio/AudioSession.h"

namespace QZ::Audio {

namespace {

// Makes `context` current for this thread's OpenAL calls, whatever the process-wide current
// context is (the engine clears that while the game is suspended).
class ScopedThreadContext {
public:
    explicit ScopedThreadContext(ALCcontext* context) : mpPrevious(alcGetThreadContext()) {
        alcSetThreadContext(context);
    }
    ~ScopedThreadContext() { alcSetThreadContext(mpPrevious); }
    ScopedThreadContext(const ScopedThreadContext&) = delete;
    ScopedThreadContext& operator=(const ScopedThreadContext&) = delete;

private:
    ALCcontext* mpPrevious;
};

// The result is kept for the whole process: if the library fails to start once, every later Load
// fails too.
bool InitDecoderLibrary() {
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

}  // namespace

MusicPlayer::~MusicPlayer() { SetContext(nullptr); }

void MusicPlayer::SetContext(ALCcontext* context, Feeding feeding) {
    // The feeder ends before the context changes, because it makes the context current only once,
    // when it starts.
    StopFeeder();
    std::lock_guard<std::mutex> lock(mMutex);
    // Unloading comes before the new context is stored: the old source and buffers are deleted in
    // the old context, which must therefore still exist.
    UnloadLocked();
    mpContext = context;
    mFeeding = feeding;
}

// The caller holds mMutex and has stopped the feeder. Works from a half-finished Load as well,
// since zero names and a closed decoder are accepted.
void MusicPlayer::UnloadLocked() {
    if (mpContext && mnSource) {
        ScopedThreadContext current(mpContext);
        alSourceStop(mnSource);
        // OpenAL refuses to delete a buffer that is still on a source, so the stopped source lets
        // go of its queue first.
        alSourcei(mnSource, AL_BUFFER, 0);
        alDeleteSources(1, &mnSource);
        alDeleteBuffers(kBufferCount, mBuffers);
    }
    mnSource = 0;
    for (ALuint& buffer : mBuffers) buffer = 0;
    mnFree = 0;
    CloseDecoder();
    mbPlaying = false;
    mbEnded = false;
}

bool MusicPlayer::OpenDecoder(const char* path) {
    if (!InitDecoderLibrary()) return false;
    int error = 0;
    mpDecoder = mpg123_new(nullptr, &error);
    if (!mpDecoder) return false;
    // A damaged file is refused or ended quietly, without notes on standard error.
    mpg123_param(mpDecoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // 16-bit samples at whatever rate and channel count the file has.
    mpg123_format_none(mpDecoder);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mpDecoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    int encoding = 0;
    // The file through its descriptor, opened as a regular file only: never waiting on a FIFO.
    mnFile = QZ::IO::OpenRegularFile(path, O_RDONLY);
    if (mnFile < 0 || mpg123_open_fd(mpDecoder, mnFile) != MPG123_OK ||
        mpg123_getformat(mpDecoder, &mnRate, &mnChannels, &encoding) != MPG123_OK ||
        encoding != MPG123_ENC_SIGNED_16 || (mnChannels != 1 && mnChannels != 2) || mnRate <= 0) {
        CloseDecoder();
        return false;
    }
    // Sized in samples, one buffer's worth; Decode is given the same block in bytes, twice that
    // number.
    mDecodeBlock.assign(size_t(kBufferFrames) * size_t(mnChannels), 0);
    return true;
}

void MusicPlayer::CloseDecoder() {
    if (mpDecoder) {
        mpg123_close(mpDecoder);
        mpg123_delete(mpDecoder);
    }
    // mpg123 does not close a descriptor it was handed, so it is closed here, after the handle
    // that reads from it.
    if (mnFile >= 0) close(mnFile);
    mnFile = -1;
    mpDecoder = nullptr;
    mnRate = 0;
    mnChannels = 0;
}

// The previous music is gone even when the new file cannot be opened; on false nothing is loaded.
bool MusicPlayer::Load(const char* path) {
    StopFeeder();
    std::lock_guard<std::mutex> lock(mMutex);
    UnloadLocked();
    if (!mpContext || !path || !OpenDecoder(path)) return false;
    ScopedThreadContext current(mpContext);
    // Clears any error left by earlier calls, so that the check below speaks for alGenSources
    // alone.
    alGetError();
    alGenSources(1, &mnSource);
    if (alGetError() != AL_NO_ERROR) {
        mnSource = 0;
        CloseDecoder();
        return false;
    }
    alGenBuffers(kBufferCount, mBuffers);
    if (alGetError() != AL_NO_ERROR) {
        // No buffers were made, so the names are zeroed before UnloadLocked deletes them; OpenAL
        // ignores the name 0.
        for (ALuint& buffer : mBuffers) buffer = 0;
        UnloadLocked();
        return false;
    }
    for (int i = 0; i < kBufferCount; ++i) mFree[i] = mBuffers[i];
    mnFree = kBufferCount;
    // Music is not placed in space: it follows the listener.
    alSourcei(mnSource, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(mnSource, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcef(mnSource, AL_GAIN, mfVolume);
    return true;
}

void MusicPlayer::SetVolume(float volume) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Kept even with no source, so that the next Load starts at this gain.
    mfVolume = volume;
    if (mpContext && mnSource) {
        ScopedThreadContext current(mpContext);
        alSourcef(mnSource, AL_GAIN, volume);
    }
}

void MusicPlayer::SetNumberOfLoops(int loops) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Counts the repeats after the first pass: 0 plays once, 2 plays three times, a negative count
    // repeats without end. It is lowered when decoding reaches the end of the file, which is ahead
    // of what is heard.
    mnLoops = loops;
}

// Seeking back to the start announces the format again.
bool MusicPlayer::SameFormat() {
    long rate = 0;
    int channels = 0, encoding = 0;
    return mpg123_getformat(mpDecoder, &rate, &channels, &encoding) == MPG123_OK && rate == mnRate &&
           channels == mnChannels && encoding == MPG123_ENC_SIGNED_16;
}

// Returns the bytes written, fewer than the capacity only when the music has ended. A repeat
// continues inside the same buffer, so there is no gap: with a 10000-byte track and 4096-byte
// buffers, the third takes the last 1808 bytes and then 2288 from the start.
size_t MusicPlayer::Decode(int16_t* out, size_t capacityBytes) {
    size_t filled = 0;
    // Starts true because the current pass may have delivered its last samples in an earlier call.
    bool producedThisPass = true;
    while (filled < capacityBytes && !mbEnded) {
        size_t done = 0;
        const int result = mpg123_read(mpDecoder, reinterpret_cast<unsigned char*>(out) + filled,
                                       capacityBytes - filled, &done);
        filled += done;
        if (done > 0) producedThisPass = true;
        if (result == MPG123_OK || (result == MPG123_NEW_FORMAT && SameFormat())) continue;
        if (result == MPG123_DONE && mnLoops != 0 && producedThisPass &&
            mpg123_seek(mpDecoder, 0, SEEK_SET) >= 0) {
            if (mnLoops > 0) --mnLoops;
            producedThisPass = false;  // a file that decodes to nothing must not loop forever
            continue;
        }
        // The end, a damaged stream or a change of format mid-file: the music ends here.
        mbEnded = true;
    }
    return filled;
}

bool MusicPlayer::QueueBuffer(ALuint buffer) {
    const size_t frameBytes = size_t(mnChannels) * sizeof(int16_t);
    size_t bytes = Decode(mDecodeBlock.data(), mDecodeBlock.size() * sizeof(int16_t));
    // Only whole frames are handed on: in stereo a frame is 4 bytes, so 4099 bytes become 4096.
    bytes -= bytes % frameBytes;
    if (bytes == 0) return false;
    alBufferData(buffer, mnChannels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, mDecodeBlock.data(),
                 ALsizei(bytes), ALsizei(mnRate));
    alSourceQueueBuffers(mnSource, 1, &buffer);
    return true;
}

// Unqueues from the front, oldest first. The bound on mnFree keeps mFree from overflowing, and a
// name still 0 means that OpenAL refused.
void MusicPlayer::TakeBack(ALint count) {
    for (; count > 0 && mnFree < kBufferCount; --count) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(mnSource, 1, &buffer);
        if (buffer == 0) break;
        mFree[mnFree++] = buffer;
    }
}

int MusicPlayer::FillQueue() {
    ALint state = 0;
    ALint processed = 0;
    alGetSourcei(mnSource, AL_SOURCE_STATE, &state);
    alGetSourcei(mnSource, AL_BUFFERS_PROCESSED, &processed);
    // Must come before the rewind below: a rewound source reports nothing as processed, and its
    // old buffers could not be taken back.
    TakeBack(processed);
    // A stopped source counts everything queued on it as played, even buffers queued after it
    // stopped; rewound to its initial state it counts nothing, so new buffers stay unplayed.
    if (state == AL_STOPPED) alSourceRewind(mnSource);
    int queued = 0;
    // The free list is used from its end, and a buffer leaves it only once queued, so one that got
    // no data stays free.
    while (mnFree > 0 && QueueBuffer(mFree[mnFree - 1])) {
        --mnFree;
        ++queued;
    }
    return queued;
}

void MusicPlayer::PrepareToPlay() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mpContext || !mnSource) return;
    ScopedThreadContext current(mpContext);
    FillQueue();
}

void MusicPlayer::Play() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mpContext || !mnSource || mbPlaying) return;
        ScopedThreadContext current(mpContext);
        FillQueue();
        ALint queued = 0;
        alGetSourcei(mnSource, AL_BUFFERS_QUEUED, &queued);
        // An empty queue alone is not enough: music paused near its end still has buffers to play,
        // and goes on from there.
        if (queued == 0 && mbEnded) {
            // Played to its end: a new play starts the file over.
            if (mpg123_seek(mpDecoder, 0, SEEK_SET) < 0) return;
            mbEnded = false;
            FillQueue();
        }
        alSourcePlay(mnSource);
        mbPlaying = true;
    }
    // Once started, the feeder stays through pauses and the end of the music until StopFeeder.
    // mFeeder is used outside the lock here, so Play, Load and SetContext belong on one thread.
    if (mFeeding == Feeding::kThread && !mFeeder.joinable()) {
        mbFeederStop = false;
        mFeeder = std::thread(&MusicPlayer::RunFeeder, this);
    }
}

void MusicPlayer::Stop() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mpContext || !mnSource) return;
    ScopedThreadContext current(mpContext);
    // A pause, not an OpenAL stop: the queue and position are kept, and the next Play goes on from
    // the same sample.
    alSourcePause(mnSource);
    mbPlaying = false;
}

bool MusicPlayer::IsPlaying() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // Tells what was asked for, not the source's state: it stays true while the source is starved,
    // and turns false at the end only when Feed notices it.
    return mbPlaying;
}

void MusicPlayer::Pump() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mpContext) return;
    ScopedThreadContext current(mpContext);
    Feed();
}

int MusicPlayer::GetPendingBuffers() const {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mpContext || !mnSource) return 0;
    ScopedThreadContext current(mpContext);
    ALint queued = 0, processed = 0;
    alGetSourcei(mnSource, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(mnSource, AL_BUFFERS_PROCESSED, &processed);
    // Includes the buffer being heard: 4 queued with 1 processed gives 3.
    return queued - processed;
}

void MusicPlayer::Feed() {
    if (!mnSource || !mbPlaying) return;
    const int added = FillQueue();
    ALint state = 0;
    alGetSourcei(mnSource, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) return;
    // The source ran dry, before this round or during it: all it holds has played but for the
    // buffers just added, which are at the back of the queue.
    ALint queued = 0;
    alGetSourcei(mnSource, AL_BUFFERS_QUEUED, &queued);
    // If the source stopped while FillQueue was decoding, played buffers are still in front; with
    // 3 queued and 1 just added, 2 are taken back. Left there, they would be heard again, since
    // alSourcePlay starts a stopped source from the head of its queue.
    TakeBack(queued - added);
    if (added > 0) {
        alSourcePlay(mnSource);  // starved before the feeder came round: go on
    } else if (mbEnded) {
        // The queue is now empty and mbEnded stays set, which is how Play knows to start the file
        // over.
        alSourceRewind(mnSource);
        mbPlaying = false;  // played to the end
    }
}

void MusicPlayer::RunFeeder() {
    std::unique_lock<std::mutex> lock(mMutex);
    alcSetThreadContext(mpContext);
    while (!mbFeederStop) {
        Feed();
        // Waiting releases the mutex, which is when the other methods get their turn. The stop
        // flag ends the wait early.
        mWake.wait_for(lock, std::chrono::milliseconds(kFeedPeriodMs), [this] { return mbFeederStop; });
    }
    alcSetThreadContext(nullptr);
}

void MusicPlayer::StopFeeder() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mFeeder.joinable()) return;
        mbFeederStop = true;
    }
    // The lock is already released: the feeder needs it to leave its wait, so joining while
    // holding it would hang. Callers must not hold it either.
    mWake.notify_all();
    mFeeder.join();
}

}  // namespace QZ::Audio

// ---------------------------------------------------------------------------------------------
// The process-wide player state

namespace {

struct MusicPlayerState {
    std::unique_ptr<QZ::Audio::MusicPlayer> mpPlayer;
    ALCcontext* mpOutput = nullptr;
    QZ::Audio::MusicPlayer::Feeding mFeeding = QZ::Audio::MusicPlayer::Feeding::kThread;
    // Stays true through a pause and after the music has run out; ResumeMusic relies on it.
    bool mbMusicLoaded = false;
    std::string mPath;
};

MusicPlayerState& ThePlayer() {
    static MusicPlayerState state;
    return state;
}

void SetAmbientCategory() {
    QZ::Audio::AudioSessionSetProperty(QZ::Audio::kAudioPropertyCategory, QZ::Audio::kAudioCategoryAmbient);
}

bool FileExists(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// Leaves mbMusicLoaded alone: PauseMusic keeps it so that the music can resume, while StopMusic
// clears it.
void StopIfPlaying(MusicPlayerState& state) {
    if (state.mpPlayer && state.mbMusicLoaded && state.mpPlayer->IsPlaying()) state.mpPlayer->Stop();
}

}  // namespace

void InitAudioSession() {
    MusicPlayerState& state = ThePlayer();
    QZ::Audio::AudioSessionInitialize(OnAudioSessionInterruption);
    SetAmbientCategory();
    if (!state.mpPlayer) {
        state.mpPlayer = std::make_unique<QZ::Audio::MusicPlayer>();
        // Hands over the output remembered by SetMusicOutput, so that function may be called
        // before or after this one.
        state.mpPlayer->SetContext(state.mpOutput, state.mFeeding);
    }
    state.mbMusicLoaded = false;
    SetAmbientCategory();
    QZ::Audio::AudioSessionSetActive(true);
}

// Only traces the change; the music is neither paused nor resumed here.
void OnAudioSessionInterruption(uint32_t state) {
    static QZ::Trace::TraceHelper helper(QZ::Trace::TraceHelper::kKindTrace, "SoundEngine", 0,
                                         {__FILE__, __LINE__, __func__});
    QZ::Trace::ITracer* tracer = QZ::Trace::GetTracer();
    if (!tracer) return;
    if (state == QZ::Audio::kInterruptionBegin) tracer->Trace(&helper, "begin");
    else if (state == QZ::Audio::kInterruptionEnd) tracer->Trace(&helper, "end");
}

bool IsOtherAudioPlayingNow() {
    uint32_t playing = 0;
    return QZ::Audio::AudioSessionGetProperty(QZ::Audio::kAudioPropertyOtherAudioIsPlaying, &playing) &&
           playing != 0;
}

void SetAmbientAudioCategory(bool flag) {
    if (!flag) return;
    SetAmbientCategory();
    QZ::Audio::AudioSessionSetActive(true);
}

void PlayMusicFile(const char* path, int loops, float volume) {
    MusicPlayerState& state = ThePlayer();
    // Playing music stops even if the new file turns out to be missing; paused music then stays
    // loaded and can still be resumed.
    if (state.mbMusicLoaded && state.mpPlayer && state.mpPlayer->IsPlaying()) {
        state.mpPlayer->Stop();
        state.mbMusicLoaded = false;
    }
    state.mPath = path ? path : "";
    if (!state.mpPlayer || !path || !FileExists(path)) return;
    // The player holds one file: loading another replaces the last even when it was paused.
    state.mbMusicLoaded = false;
    if (!state.mpPlayer->Load(path)) return;
    state.mpPlayer->SetVolume(volume);
    // The loop count first: preparing decodes ahead, and a short file may end within it.
    state.mpPlayer->SetNumberOfLoops(loops);
    state.mpPlayer->PrepareToPlay();
    state.mpPlayer->Play();
    state.mbMusicLoaded = true;
}

void StopMusic() {
    MusicPlayerState& state = ThePlayer();
    StopIfPlaying(state);
    state.mbMusicLoaded = false;
}

void PauseMusic() { StopIfPlaying(ThePlayer()); }

// After music has played to its end, this starts the file over, because Play seeks back when
// nothing is queued.
void ResumeMusic() {
    MusicPlayerState& state = ThePlayer();
    if (!state.mpPlayer || !state.mbMusicLoaded || state.mpPlayer->IsPlaying()) return;
    state.mpPlayer->PrepareToPlay();
    state.mpPlayer->Play();
}

void SetMusicVolume(float volume) {
    MusicPlayerState& state = ThePlayer();
    if (state.mpPlayer && state.mbMusicLoaded) state.mpPlayer->SetVolume(volume);
}

void ReleaseMusicPlayer() {
    MusicPlayerState& state = ThePlayer();
    StopIfPlaying(state);
    state.mbMusicLoaded = false;
    // Destroying the player joins its feeder and deletes its source, so the context must still be
    // alive. PlayMusicFile then does nothing until InitAudioSession makes a new player.
    state.mpPlayer.reset();
}

bool IsMusicLoaded() { return ThePlayer().mbMusicLoaded; }

void SetMusicOutput(ALCcontext* context, QZ::Audio::MusicPlayer::Feeding feeding) {
    MusicPlayerState& state = ThePlayer();
    state.mpOutput = context;
    state.mFeeding = feeding;
    state.mbMusicLoaded = false;
    // The player drops its music in the old context, so pass the new one, or null, before
    // destroying the old.
    if (state.mpPlayer) state.mpPlayer->SetContext(context, feeding);
}

void FeedMusic() {
    MusicPlayerState& state = ThePlayer();
    if (state.mpPlayer && state.mbMusicLoaded) state.mpPlayer->Pump();
}
