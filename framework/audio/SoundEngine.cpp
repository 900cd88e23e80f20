/*
 * Plays effects and music from a bank of sounds keyed by the hash of their path. Load fills the
 * bank, and Play looks the id up and branches on the resource's type: effects go through
 * AcquireSource to a fixed pool of OpenAL sources, music goes to the process-wide player. Each
 * pool entry caches its source's state and the id it last played, and the per-sound calls find
 * their sources by that id. The cached states lag behind OpenAL until a call queries them. Effects
 * need the engine's context to be current, which Suspend undoes and Resume restores.
 */
#include "framework/audio/SoundEngine.h"

#include <cstring>

#include "core/runtime/NameHash.h"
#include "core/runtime/Strings.h"
#include "framework/audio/AudioSession.h"
#include "framework/audio/MusicPlayer.h"
#include "framework/audio/SoundResource.h"
#include "platform/shell/StartupPhases.h"

namespace {

constexpr char kResourceOwner[] = "SoundEngine::mBank";

// The listener never moves: at the origin, looking down -z, up +y.
constexpr ALfloat kListenerPosition[3] = {0.0f, 0.0f, 0.0f};
constexpr ALfloat kListenerVelocity[3] = {0.0f, 0.0f, 0.0f};
constexpr ALfloat kListenerOrientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};

}  // namespace

SoundEngine::SoundEngine() { Construct(false, 0); }

SoundEngine::SoundEngine(LoopbackOutput output) { Construct(true, output.mnFrequency); }

void SoundEngine::Construct(bool loopback, int frequency) {
    InitAudioSession();
    mbOtherAudioPlaying = IsOtherAudioPlayingNow();
    SetAmbientAudioCategory(true);
    // With at least 40 buckets and this load factor the table does not grow before about 40 *
    // 100000 = 4,000,000 sounds, so adding sounds causes no rehash in practice.
    mBank.max_load_factor(kBankMaxLoadFactor);
    mBank.rehash(kBankBuckets);
    InitOpenAL(loopback, frequency);
}

SoundEngine::~SoundEngine() {
    // Resources go first, while the context their buffers belong to still exists. The map is
    // cleared only after the loop, because DestroyResource still looks each id up in it.
    for (auto& [id, resource] : mBank) DestroyResource(id, resource);
    mBank.clear();
    ShutdownOpenAL();
    ReleaseMusicPlayer();
}

void SoundEngine::InitOpenAL(bool loopback, int frequency) {
    // Clears the names first, so that after an early return below every mnSource is 0 and
    // mpContext is null. Play then drops effects, and the other calls skip the entries.
    for (SourceEntry& entry : mSources) entry = SourceEntry{};
    {
        const QZ::Platform::Startup::Phase phase("openal");
        if (!(loopback ? mOutput.OpenLoopback(frequency) : mOutput.OpenDefault())) return;
        mpDevice = mOutput.GetDevice();
        mpContext = mOutput.CreateContext();
        if (!mpContext) return;
        alcMakeContextCurrent(mpContext);
    }
    alListenerfv(AL_POSITION, kListenerPosition);
    alListenerfv(AL_ORIENTATION, kListenerOrientation);
    alListenerfv(AL_VELOCITY, kListenerVelocity);
    // With a rolloff of 1, a reference distance of 10 and a maximum of 110, a sound 60 away is
    // scaled by 1 - (60 - 10) / (110 - 10) = 0.5, and from 110 on it is silent.
    alDistanceModel(AL_LINEAR_DISTANCE);
    for (SourceEntry& entry : mSources) {
        entry.mnState = AL_INITIAL;
        alGenSources(1, &entry.mnSource);
    }
    // An output the owner renders gets its music fed by the owner too (FeedMusic), in step with
    // the rendering rather than by a thread racing it.
    SetMusicOutput(mpContext, loopback ? QZ::Audio::MusicPlayer::Feeding::kCaller
                                       : QZ::Audio::MusicPlayer::Feeding::kThread);
}

void SoundEngine::ShutdownOpenAL() {
    if (mpContext) {
        // The music's source lives in this context too, so the player has to let go of it before
        // the context is destroyed.
        SetMusicOutput(nullptr);
        // Suspend may have left no context current, and alDeleteSources works on the current one.
        alcMakeContextCurrent(mpContext);
        for (SourceEntry& entry : mSources)
            if (entry.mnSource) alDeleteSources(1, &entry.mnSource);
    }
    mOutput.Close();
    mpContext = nullptr;
    mpDevice = nullptr;
}

uint32_t SoundEngine::GetSoundId(const char* path) { return path ? QZ::NameHash(path) : QZ::kNameHashBasis; }

SoundResource* SoundEngine::Find(uint32_t id) const {
    const auto found = mBank.find(id);
    return found == mBank.end() ? nullptr : found->second;
}

// Returns the id whether or not anything was stored; Find tells the difference. A path already in
// the bank is not read again, even if its file could not be decoded the first time.
uint32_t SoundEngine::Load(const char* path) {
    const uint32_t id = GetSoundId(path);
    if (!path || Find(id)) return id;
    // The last dot decides: "hit.v2.WAV" gives ".WAV" and is an effect, while "a.b/hit" gives
    // ".b/hit", matches neither type and is not stored.
    const char* dot = std::strrchr(path, '.');
    if (!dot) return id;
    ICoreAllocator* allocator = QZ::Allocator::GetDefaultAllocator();
    SoundResource* resource = nullptr;
    if (QZ::StdC::Stricmp(dot, ".wav") == 0)
        resource = QZ::Allocator::NewObject<SoundBufferResource>(allocator, kResourceOwner, path);
    else if (QZ::StdC::Stricmp(dot, ".mp3") == 0)
        resource = QZ::Allocator::NewObject<MusicResource>(allocator, kResourceOwner, path);
    if (resource) mBank.emplace(id, resource);
    return id;
}

// Sources that last played the sound still hold its buffer, and OpenAL refuses to delete a buffer
// in use: they let go of it first.
void SoundEngine::DestroyResource(uint32_t id, SoundResource* resource) {
    // Stop finds the resource through the bank, so the entry must still be there; Unload therefore
    // erases it only after this call.
    Stop(id);
    if (resource->GetType() == SoundResource::kTypeBuffer && mpContext)
        for (SourceEntry& entry : mSources)
            if (entry.mnSoundId == id) alSourcei(entry.mnSource, AL_BUFFER, 0);
    QZ::Allocator::DeleteObject(QZ::Allocator::GetDefaultAllocator(), resource);
}

bool SoundEngine::Unload(uint32_t id) {
    const auto found = mBank.find(id);
    if (found == mBank.end()) return false;
    DestroyResource(id, found->second);
    mBank.erase(found);
    return true;
}

// Position and distances matter to effects only. A music request made while another application
// plays audio is dropped, not kept for later.
void SoundEngine::Play(uint32_t id, const float* position, bool loop, float gain, float referenceDistance,
                       float maxDistance) {
    const SoundResource* resource = Find(id);
    if (!resource) return;
    if (resource->GetType() == SoundResource::kTypeBuffer) {
        if (mpContext)
            AcquireSource(id, resource->GetBuffer(), loop, position, nullptr, gain, referenceDistance,
                          maxDistance);
    } else if (!mbOtherAudioPlaying) {
        PlayMusicFile(resource->GetName(), loop ? -1 : 0, gain);
    }
}

// Reads the cached states alone, without asking OpenAL, so an effect that has ended by itself
// still counts as busy until AcquireSource refreshes the cache.
SoundEngine::SourceEntry* SoundEngine::FindFreeSource() {
    for (SourceEntry& entry : mSources)
        if (entry.mnState != AL_PLAYING && entry.mnState != AL_PAUSED) return &entry;
    return nullptr;
}

void SoundEngine::AcquireSource(uint32_t id, ALuint buffer, bool loop, const float* position,
                                const float* velocity, float gain, float referenceDistance, float maxDistance) {
    SourceEntry* entry = FindFreeSource();
    if (!entry) {
        // If 32 short effects have all ended, the 33rd request finds every entry cached as
        // playing. This pass marks them stopped, the request takes the first, and the next 31 need
        // no new pass. Entries still at AL_INITIAL have not played and need no query.
        for (SourceEntry& candidate : mSources) {
            if (candidate.mnState == AL_INITIAL) continue;
            alGetSourcei(candidate.mnSource, AL_SOURCE_STATE, &candidate.mnState);
            if (candidate.mnState == AL_STOPPED) alSourceStop(candidate.mnSource);
        }
        entry = FindFreeSource();
        if (!entry) return;  // all 32 busy: the effect is dropped
    }
    // From here the source answers to the new id: Stop, Pause or SetVolume for the sound it played
    // before no longer reach it.
    entry->mbLooping = loop;
    entry->mnSoundId = id;
    entry->mnState = AL_PLAYING;

    const ALuint source = entry->mnSource;
    if (position) {
        // A source keeps its settings from the previous sound, so both branches set the rolloff
        // and the position anew.
        alSourcef(source, AL_REFERENCE_DISTANCE, referenceDistance);
        alSourcef(source, AL_MAX_DISTANCE, maxDistance);
        alSourcef(source, AL_ROLLOFF_FACTOR, 1.0f);
        alSourcefv(source, AL_POSITION, position);
    } else {
        // Just in front of the listener, at full volume whatever the distance model.
        const ALfloat ahead[3] = {kListenerPosition[0] - kListenerOrientation[0],
                                  kListenerPosition[1] - kListenerOrientation[1],
                                  kListenerPosition[2] - kListenerOrientation[2]};
        alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
        alSourcefv(source, AL_POSITION, ahead);
    }
    if (velocity) alSourcefv(source, AL_VELOCITY, velocity);
    // OpenAL refuses a new buffer on a playing or paused source, which is why only entries in
    // neither state are handed out.
    alSourcei(source, AL_BUFFER, ALint(buffer));
    alSourcef(source, AL_PITCH, 1.0f);
    alSourcef(source, AL_GAIN, gain);
    alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcePlay(source);
}

void SoundEngine::Stop(uint32_t id) {
    const SoundResource* resource = Find(id);
    if (!resource) return;
    if (resource->GetType() == SoundResource::kTypeBuffer) {
        // The cached states stay: these sources count as busy until the next refresh.
        for (SourceEntry& entry : mSources)
            if (entry.mnSoundId == id && entry.mnSource) alSourceStop(entry.mnSource);
    } else {
        // There is one music player, so the id is not passed on: the call acts on whatever file
        // the player holds. Pause, ResumeSound and SetVolume do the same.
        StopMusic();
    }
}

void SoundEngine::Pause(uint32_t id) {
    const SoundResource* resource = Find(id);
    if (!resource) return;
    if (resource->GetType() != SoundResource::kTypeBuffer) {
        PauseMusic();
        return;
    }
    for (SourceEntry& entry : mSources) {
        if (entry.mnSoundId != id || !entry.mnSource) continue;
        // The query tells sources that have ended from those still playing. The ended ones are
        // cached as stopped and become free at once.
        alGetSourcei(entry.mnSource, AL_SOURCE_STATE, &entry.mnState);
        if (entry.mnState == AL_PLAYING) {
            alSourcePause(entry.mnSource);
            entry.mnState = AL_PAUSED;
        }
    }
}

void SoundEngine::ResumeSound(uint32_t id) {
    const SoundResource* resource = Find(id);
    if (!resource) return;
    if (resource->GetType() != SoundResource::kTypeBuffer) {
        if (!mbOtherAudioPlaying) ResumeMusic();
        return;
    }
    for (SourceEntry& entry : mSources) {
        if (entry.mnSoundId != id || !entry.mnSource) continue;
        alGetSourcei(entry.mnSource, AL_SOURCE_STATE, &entry.mnState);
        // alSourcePlay continues a paused source but starts a stopped one from the beginning, so
        // effects that have ended must be left out.
        if (entry.mnState == AL_PAUSED) {
            alSourcePlay(entry.mnSource);
            entry.mnState = AL_PLAYING;
        }
    }
}

void SoundEngine::StopAll() {
    for (const auto& sound : mBank) Stop(sound.first);
}

void SoundEngine::PauseAll() {
    for (const auto& sound : mBank) Pause(sound.first);
}

// Nothing records which call paused a sound, so one paused by its own id before PauseAll starts
// again here as well.
void SoundEngine::ResumeAll() {
    for (const auto& sound : mBank) ResumeSound(sound.first);
}

// Reaches only sources that last played this id. The gain is not stored with the sound, so the
// next Play uses the gain it is given.
void SoundEngine::SetVolume(uint32_t id, float gain) {
    const SoundResource* resource = Find(id);
    if (!resource) return;
    if (resource->GetType() == SoundResource::kTypeBuffer) {
        for (SourceEntry& entry : mSources)
            if (entry.mnSoundId == id && entry.mnSource) alSourcef(entry.mnSource, AL_GAIN, gain);
    } else if (!mbOtherAudioPlaying) {
        SetMusicVolume(gain);
    }
}

void SoundEngine::RefreshAudioSession(bool flag) {
    mbOtherAudioPlaying = IsOtherAudioPlayingNow();
    SetAmbientAudioCategory(flag);
}

// Passing through the non-mixing category silences the other application's audio.
void SoundEngine::StopOtherAudio() {
    // Cleared right away, so music may play at once without waiting for the next Update.
    mbOtherAudioPlaying = false;
    QZ::Audio::AudioSessionSetProperty(QZ::Audio::kAudioPropertyCategory, QZ::Audio::kAudioCategoryMediaPlayback);
    QZ::Audio::AudioSessionSetActive(true);
    QZ::Audio::AudioSessionSetProperty(QZ::Audio::kAudioPropertyCategory, QZ::Audio::kAudioCategoryAmbient);
    QZ::Audio::AudioSessionSetActive(true);
}

// Only the binding changes: the sources and their cached states are left as they are.
void SoundEngine::Suspend() { alcMakeContextCurrent(nullptr); }

void SoundEngine::Resume() {
    // A context that is already current is left in place.
    if (!alcGetCurrentContext() && mpContext) alcMakeContextCurrent(mpContext);
}

void SoundEngine::Update() {
    const bool playing = IsOtherAudioPlayingNow();
    // Acts only when the answer changes, so repeated calls do not keep restarting music that the
    // game has paused itself.
    if (playing == mbOtherAudioPlaying) return;
    mbOtherAudioPlaying = playing;
    if (playing) PauseMusic();
    else ResumeMusic();
}
