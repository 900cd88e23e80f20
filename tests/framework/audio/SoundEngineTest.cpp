/*
 * Runs the sound engine on a loopback output, where the tests draw the mixed samples themselves
 * and judge them by pitch and peak, without a sound card. The fixture writes tone files to a
 * temporary directory, loads them for an id, and plays, pauses or stops them by that id. Mixer
 * time moves on as a test renders, so each change must be followed by a render before it can be
 * heard. Music also needs feeding before a render, by FeedMusic or, in one test, by a thread. The
 * last test instead checks an output that advances by itself.
 */
#include "framework/audio/SoundEngine.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "framework/audio/AudioSession.h"
#include "framework/audio/MusicPlayer.h"
#include "framework/audio/SoundResource.h"
#include "tests/framework/audio/AudioTestUtil.h"

namespace {

using QZTest::Audio::Peak;
using QZTest::Audio::ToneLevel;
using QZTest::Audio::ToneSpec;

constexpr double kHeard = 0.05;     // a tone at half scale mixes to about 0.35
// Not zero, because a block that holds no whole number of periods lets a little of another tone
// leak into the measured one.
constexpr double kNotHeard = 0.005;
constexpr int kSilentPeak = 8;      // of 32767; the mixer dithers silence by 1

// What the probe answers. SetUp clears it, so a test that leaves it true does not affect the next
// one.
std::atomic<bool> gOtherAudio{false};
bool OtherAudioProbe() { return gOtherAudio.load(); }

class SoundEngineTest : public testing::Test {
protected:
    // The probe goes in before the engine is built, so an engine that asks during construction
    // already gets the test's answer. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        gOtherAudio = false;
        QZ::Audio::AudioSessionSetOtherAudioProbe(OtherAudioProbe);
        mpEngine = std::make_unique<SoundEngine>(SoundEngine::LoopbackOutput{QZTest::Audio::kRate});
        ASSERT_EQ(QZ::Audio::AudioOutput::Kind::kLoopback, mpEngine->GetOutput().GetKind());
    }
    void TearDown() override {
        // The engine goes first, while the probe is still in place. Left to the fixture's
        // destructor, it would outlive the probe, since members are destroyed after TearDown.
        mpEngine.reset();
        QZ::Audio::AudioSessionSetOtherAudioProbe(nullptr);
    }

    std::string Tone(const std::string& name, double frequency, double seconds = 1.0) {
        ToneSpec spec;
        spec.mfFrequency = frequency;
        spec.mfSeconds = seconds;
        const std::string path = mDir / name;
        // EXPECT, because ASSERT returns without a value and does not compile in a function that
        // returns one. After a failure the path still goes back and the test runs on.
        EXPECT_TRUE(QZTest::Audio::WriteTone(path, spec));
        return path;
    }

    // The music is fed first, as the player's thread would do between two periods of a sound card.
    std::vector<int16_t> Render(int frames) {
        FeedMusic();
        return RenderUnfed(frames);
    }

    std::vector<int16_t> RenderUnfed(int frames) {
        // A frame is a left and a right sample, so 1024 frames need 2048 values.
        std::vector<int16_t> samples(size_t(frames) * 2);
        EXPECT_TRUE(mpEngine->GetOutput().Render(samples.data(), frames));
        return samples;
    }

    // What follows a pause, stop or change of gain, once the mixer's fade has passed: it runs
    // through the next render call and a few frames into the one after.
    std::vector<int16_t> RenderAfterChange() {
        // The two discarded blocks make 2048 frames, about 46 ms. Without them the peak checks
        // would meet the tail of the fade.
        Render(1024);
        Render(1024);
        return Render(2048);
    }

    void PlayOnce(uint32_t id, float gain = 1.0f, bool loop = false) {
        mpEngine->Play(id, nullptr, loop, gain, 1.0f, 100.0f);
    }

    QZTest::TempDir mDir;
    std::unique_ptr<SoundEngine> mpEngine;
};

// The tone does not loop, so its length matters: 1 s is 44100 frames, and the four blocks of 4096
// played before Stop use about 16384 of them. The silence after each change therefore comes from
// the call under test and not from the end of the file.
TEST_F(SoundEngineTest, EffectIsMixedPausedResumedAndStopped) {
    const uint32_t id = mpEngine->Load(Tone("beep.wav", 440).c_str());
    const SoundResource* sound = mpEngine->Find(id);
    ASSERT_NE(nullptr, sound);
    EXPECT_EQ(SoundResource::kTypeBuffer, sound->GetType());
    EXPECT_EQ(AL_FORMAT_MONO16, sound->GetFormat());
    EXPECT_EQ(44100u, sound->GetFrequency());
    EXPECT_NE(0u, sound->GetBuffer());

    EXPECT_LE(Peak(Render(1024)), kSilentPeak) << "nothing plays before Play";
    PlayOnce(id);
    EXPECT_GT(ToneLevel(Render(4096), 440), kHeard);

    mpEngine->Pause(id);
    EXPECT_LE(Peak(RenderAfterChange()), kSilentPeak);
    mpEngine->ResumeSound(id);
    EXPECT_GT(ToneLevel(Render(4096), 440), kHeard);

    // Gain 0 silences the sound without stopping it: raising the gain again is enough to hear it,
    // with no resume or play.
    mpEngine->SetVolume(id, 0.0f);
    EXPECT_LE(Peak(RenderAfterChange()), kSilentPeak);
    mpEngine->SetVolume(id, 1.0f);
    EXPECT_GT(ToneLevel(Render(4096), 440), kHeard);

    mpEngine->Stop(id);
    EXPECT_LE(Peak(RenderAfterChange()), kSilentPeak);
}

TEST_F(SoundEngineTest, PauseAllAndResumeAllCoverEveryEffect) {
    const uint32_t low = mpEngine->Load(Tone("low.wav", 440).c_str());
    const uint32_t high = mpEngine->Load(Tone("high.wav", 2500).c_str());
    PlayOnce(low, 0.5f);
    PlayOnce(high, 0.5f);
    mpEngine->PauseAll();
    EXPECT_LE(Peak(RenderAfterChange()), kSilentPeak);
    mpEngine->ResumeAll();
    const std::vector<int16_t> mixed = Render(4096);
    // Each sound plays at half gain, so the threshold is halved too: about 0.17 is expected
    // against 0.025. The two pitches lie far enough apart to be measured separately in one mix.
    EXPECT_GT(ToneLevel(mixed, 440), kHeard / 2);
    EXPECT_GT(ToneLevel(mixed, 2500), kHeard / 2);
    mpEngine->StopAll();
    EXPECT_LE(Peak(RenderAfterChange()), kSilentPeak);
}

TEST_F(SoundEngineTest, TheThirtyThirdSoundIsDroppedUntilASourceFrees) {
    const uint32_t hum = mpEngine->Load(Tone("hum.wav", 440).c_str());
    const uint32_t chirp = mpEngine->Load(Tone("chirp.wav", 2500).c_str());
    // No render comes between these plays, so the copies start in step and add up to about the
    // level of one play at full gain. Looping keeps their sources from running out and becoming
    // free.
    for (int i = 0; i < SoundEngine::kSourceCount; ++i) PlayOnce(hum, 1.0f / SoundEngine::kSourceCount, true);
    PlayOnce(chirp);
    std::vector<int16_t> mixed = Render(4096);
    EXPECT_GT(ToneLevel(mixed, 440), kHeard);
    EXPECT_LT(ToneLevel(mixed, 2500), kNotHeard) << "all 32 sources were busy";

    // Stopped sources still count as busy, so this play refreshes the cache and finds them free.
    mpEngine->Stop(hum);
    PlayOnce(chirp);
    mixed = Render(4096);
    EXPECT_LT(ToneLevel(mixed, 440), kNotHeard);
    EXPECT_GT(ToneLevel(mixed, 2500), kHeard);
}

// Both points lie on the same axis, so distance is what differs between the two plays. The last
// argument, 10, lies between the two distances of 1 and 50.
TEST_F(SoundEngineTest, PositionedSoundsFadeWithDistance) {
    const uint32_t id = mpEngine->Load(Tone("near.wav", 440).c_str());
    const float nearby[3] = {0.0f, 0.0f, -1.0f};
    const float beyond[3] = {0.0f, 0.0f, -50.0f};
    mpEngine->Play(id, beyond, false, 1.0f, 1.0f, 10.0f);
    EXPECT_LT(ToneLevel(Render(4096), 440), kNotHeard);
    // The 1 s tone has played just 4096 frames, so without this stop the far play would still be
    // running under the near one.
    mpEngine->Stop(id);
    mpEngine->Play(id, nearby, false, 1.0f, 1.0f, 10.0f);
    EXPECT_GT(ToneLevel(Render(4096), 440), kHeard);
}

TEST_F(SoundEngineTest, BankKeysSoundsByTheNameHashOfThePath) {
    // A literal pins the hash itself. The checks below call GetSoundId for the expected value and
    // would not notice if the function changed.
    EXPECT_EQ(0x050c5d7eu, SoundEngine::GetSoundId("a"));

    const std::string path = Tone("TWICE.WAV", 440, 0.1);
    const uint32_t id = mpEngine->Load(path.c_str());
    EXPECT_EQ(SoundEngine::GetSoundId(path.c_str()), id);
    const SoundResource* first = mpEngine->Find(id);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(SoundResource::kTypeBuffer, first->GetType()) << "the extension test ignores case";
    // Loading a path again keeps the resource already there: the id and the pointer from Find stay
    // the same.
    EXPECT_EQ(id, mpEngine->Load(path.c_str()));
    EXPECT_EQ(first, mpEngine->Find(id));

    const std::string other = mDir / "sound.ogg";
    // Load returns the id even for a file type it does not take, so a caller learns of the failure
    // from Find, not from the id. Playing such an id must do no harm.
    const uint32_t otherId = mpEngine->Load(other.c_str());
    EXPECT_EQ(SoundEngine::GetSoundId(other.c_str()), otherId);
    EXPECT_EQ(nullptr, mpEngine->Find(otherId));
    PlayOnce(otherId);

    // A missing file gives a sound without a buffer: it plays as silence.
    const uint32_t missing = mpEngine->Load((mDir / "missing.wav").c_str());
    ASSERT_NE(nullptr, mpEngine->Find(missing));
    EXPECT_EQ(0u, mpEngine->Find(missing)->GetBuffer());
    PlayOnce(missing);
    EXPECT_LE(Peak(Render(2048)), kSilentPeak);

    // So does a file OpenAL refuses to take (a sample rate past its signed range), rather than a
    // buffer left empty that reports a size.
    std::vector<uint8_t> bytes = QZTest::ReadFileBytes(Tone("refused.wav", 440, 0.1));
    // The canonical header is 44 bytes long, so writing bytes 24 to 27 stays inside the vector.
    // Read as little-endian they give 0x80000000, or 2147483648, one more than a signed 32-bit
    // integer holds.
    ASSERT_GE(bytes.size(), 44u);
    const uint8_t rate[4] = {0x00, 0x00, 0x00, 0x80};  // the canonical header's rate field
    std::memcpy(bytes.data() + 24, rate, 4);
    ASSERT_TRUE(QZTest::WriteFileBytes(mDir / "refused.wav", bytes.data(), bytes.size()));
    const SoundResource* refused = mpEngine->Find(mpEngine->Load((mDir / "refused.wav").c_str()));
    ASSERT_NE(nullptr, refused);
    EXPECT_EQ(0u, refused->GetBuffer());
    EXPECT_EQ(0u, refused->GetSize());

    PlayOnce(id);
    // Unloaded while it plays, the sound must fall silent. The tone has 4410 frames and the check
    // ends at frame 4096, so a sound that went on would still be heard. The second call finds
    // nothing and returns false.
    EXPECT_TRUE(mpEngine->Unload(id));
    EXPECT_FALSE(mpEngine->Unload(id));
    EXPECT_EQ(nullptr, mpEngine->Find(id));
    EXPECT_LE(Peak(RenderAfterChange()), kSilentPeak);
}

// OpenAL's current context is global to the process, so the test can see from outside what the
// engine has set.
TEST_F(SoundEngineTest, SuspendAndResumeSwitchTheCurrentContext) {
    ALCcontext* context = mpEngine->GetOutput().GetContext();
    ASSERT_NE(nullptr, context);
    EXPECT_EQ(context, alcGetCurrentContext());
    mpEngine->Suspend();
    EXPECT_EQ(nullptr, alcGetCurrentContext());
    mpEngine->Resume();
    EXPECT_EQ(context, alcGetCurrentContext());
}

class MusicTest : public SoundEngineTest {
protected:
    // Takes the name without an extension: "theme" leaves theme.wav and theme.mp3 in the
    // directory.
    std::string Mp3(const std::string& name, double frequency, double seconds = 2.0) {
        const std::string wav = Tone(name + ".wav", frequency, seconds);
        const std::string mp3 = mDir / (name + ".mp3");
        EXPECT_TRUE(QZTest::Audio::EncodeMp3(wav, mp3));
        return mp3;
    }
};

TEST_F(MusicTest, Mp3IsDecodedAndStreamed) {
    const uint32_t id = mpEngine->Load(Mp3("theme", 1000).c_str());
    ASSERT_NE(nullptr, mpEngine->Find(id));
    EXPECT_EQ(SoundResource::kTypeMusic, mpEngine->Find(id)->GetType());
    // Load alone leaves the player empty. IsMusicLoaded turns true with Play and false again with
    // Stop, while the resource stays in the bank.
    EXPECT_FALSE(IsMusicLoaded());

    PlayOnce(id, 1.0f, true);
    EXPECT_TRUE(IsMusicLoaded());
    EXPECT_GT(ToneLevel(Render(4096), 1000), kHeard);

    mpEngine->Pause(id);
    EXPECT_LE(Peak(RenderAfterChange()), kSilentPeak);
    mpEngine->ResumeSound(id);
    EXPECT_GT(ToneLevel(Render(4096), 1000), kHeard);

    mpEngine->SetVolume(id, 0.0f);
    EXPECT_LE(Peak(RenderAfterChange()), kSilentPeak);
    // Back to full gain, so that the silence checked after Stop is not due to the volume.
    mpEngine->SetVolume(id, 1.0f);

    mpEngine->Stop(id);
    EXPECT_FALSE(IsMusicLoaded());
    EXPECT_LE(Peak(RenderAfterChange()), kSilentPeak);
}

TEST_F(MusicTest, LoopingMusicStartsOverAndMusicPlayedOnceEnds) {
    constexpr int kBlock = 2048;
    const uint32_t id = mpEngine->Load(Mp3("jingle", 1000, 0.25).c_str());

    PlayOnce(id, 1.0f, true);
    int frames = 0;
    bool heardAfterThreeRounds = false;
    for (int block = 0; block < 100 && !heardAfterThreeRounds; ++block) {
        const bool heard = ToneLevel(Render(kBlock), 1000) > kHeard;
        frames += kBlock;
        // The 0.25 s file is 11025 frames long, and three times that is 33075. The 17th block,
        // ending at 34816, is thus the first that can count, long after a single playing would
        // have ended. If it falls on a quiet restart, a later block may still pass.
        heardAfterThreeRounds = heard && frames > 3 * QZTest::Audio::kRate / 4;
    }
    EXPECT_TRUE(heardAfterThreeRounds);

    PlayOnce(id, 1.0f, false);  // loads the file again, to play once
    bool silentAtTheEnd = false;
    for (int block = 0; block < 100 && !silentAtTheEnd; ++block)
        silentAtTheEnd = Peak(Render(kBlock)) <= kSilentPeak;
    EXPECT_TRUE(silentAtTheEnd);
    // A second silent block tells the end of the music from a short gap.
    EXPECT_LE(Peak(Render(kBlock)), kSilentPeak);

    mpEngine->ResumeSound(id);  // a finished file starts over
    EXPECT_GT(ToneLevel(Render(kBlock), 1000), kHeard);
}

// Under load the mixer can play every queued buffer before the feeder comes round: the music is
// neither ended nor paused, so it goes on once fed.
TEST_F(MusicTest, MusicThatRanDryGoesOnOnceFed) {
    // The most the player can have queued, so rendering this many frames unfed empties the queue
    // whatever it held.
    constexpr int kQueuedFrames = QZ::Audio::MusicPlayer::kBufferCount * QZ::Audio::MusicPlayer::kBufferFrames;
    const uint32_t id = mpEngine->Load(Mp3("theme", 1000).c_str());
    PlayOnce(id, 1.0f, true);
    EXPECT_GT(ToneLevel(Render(4096), 1000), kHeard);
    RenderUnfed(kQueuedFrames);
    EXPECT_LE(Peak(RenderUnfed(2048)), kSilentPeak) << "the queue ran dry";
    EXPECT_GT(ToneLevel(Render(4096), 1000), kHeard);

    // Running dry again and being paused before the feeder came: resuming goes on as well.
    RenderUnfed(kQueuedFrames);
    // The source has already stopped for lack of buffers when Pause comes. RenderAfterChange then
    // feeds the player, which must leave paused music silent until ResumeSound.
    mpEngine->Pause(id);
    EXPECT_LE(Peak(RenderAfterChange()), kSilentPeak);
    mpEngine->ResumeSound(id);
    EXPECT_GT(ToneLevel(Render(4096), 1000), kHeard);
    EXPECT_TRUE(IsMusicLoaded());
}

// The feeder thread of a player on a sound card, racing the mixer: it refills the queue and restarts
// the music after the mixer ran it dry. The test waits for the thread to have filled the queue,
// however long the machine makes it take, instead of guessing a pace.
TEST_F(MusicTest, FeederThreadRefillsAndRestartsTheMusic) {
    using QZ::Audio::MusicPlayer;
    // Separate from the fixture's engine, whose music is fed by FeedMusic. Declared before the
    // player, the output is destroyed after it, even when an ASSERT leaves the test early.
    QZ::Audio::AudioOutput output;
    ASSERT_TRUE(output.OpenLoopback(QZTest::Audio::kRate));
    ALCcontext* context = output.CreateContext();
    ASSERT_NE(nullptr, context);
    MusicPlayer player;
    player.SetContext(context, MusicPlayer::Feeding::kThread);
    ASSERT_TRUE(player.Load(Mp3("theme", 1000).c_str()));
    player.SetNumberOfLoops(-1);
    player.PrepareToPlay();
    player.Play();

    auto render = [&](int frames) {
        std::vector<int16_t> samples(size_t(frames) * 2);
        EXPECT_TRUE(output.Render(samples.data(), frames));
        return samples;
    };
    auto waitForFullQueue = [&] {
        // The limit turns a feeder that has died into a failed test instead of an endless wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (player.GetPendingBuffers() < MusicPlayer::kBufferCount) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    };
    for (int round = 0; round < 3; ++round) {
        render(MusicPlayer::kBufferCount * MusicPlayer::kBufferFrames + 4096);  // more than is queued
        // The thread may have kept up with the render or let the queue run dry. Waiting for a full
        // queue makes both cases alike before the level is measured.
        ASSERT_TRUE(waitForFullQueue()) << "round " << round;
        EXPECT_GT(ToneLevel(render(4096), 1000), kHeard) << "round " << round;
        EXPECT_TRUE(player.IsPlaying());
    }
    player.SetContext(nullptr);  // stops the thread before the output closes
}

TEST_F(MusicTest, MissingOrUndecodableMusicIsNotPlayed) {
    const uint32_t missing = mpEngine->Load((mDir / "missing.mp3").c_str());
    PlayOnce(missing);
    EXPECT_FALSE(IsMusicLoaded());

    const std::string noise = mDir / "noise.mp3";
    // An MP3 frame starts with eleven set bits, which a run of 'x' does not contain. The extension
    // is right, so it is the decoding that must fail.
    ASSERT_TRUE(QZTest::WriteFileText(noise, std::string(4096, 'x')));
    PlayOnce(mpEngine->Load(noise.c_str()));
    EXPECT_FALSE(IsMusicLoaded());
    EXPECT_LE(Peak(Render(2048)), kSilentPeak);
}

TEST_F(MusicTest, OtherApplicationsAudioHoldsTheMusicBack) {
    const uint32_t id = mpEngine->Load(Mp3("theme", 1000).c_str());
    PlayOnce(id, 1.0f, true);
    EXPECT_GT(ToneLevel(Render(2048), 1000), kHeard);

    mpEngine->Update();  // unchanged: nothing happens
    EXPECT_GT(ToneLevel(Render(2048), 1000), kHeard);

    gOtherAudio = true;
    // The engine takes up the probe's new answer here and holds the music back without unloading
    // it.
    mpEngine->Update();
    EXPECT_TRUE(mpEngine->IsOtherAudioPlaying());
    EXPECT_LE(Peak(RenderAfterChange()), kSilentPeak);
    mpEngine->ResumeSound(id);  // music may not resume over the other application's
    EXPECT_LE(Peak(Render(2048)), kSilentPeak);

    gOtherAudio = false;
    // No play or resume follows the probe's change back: Update alone lets the music go on.
    mpEngine->Update();
    EXPECT_FALSE(mpEngine->IsOtherAudioPlaying());
    EXPECT_GT(ToneLevel(Render(2048), 1000), kHeard);

    gOtherAudio = true;
    mpEngine->RefreshAudioSession(true);
    // The probe still answers true here, so the false below shows that IsOtherAudioPlaying gives
    // the engine's own state and does not ask the probe afresh.
    mpEngine->StopOtherAudio();
    EXPECT_FALSE(mpEngine->IsOtherAudioPlaying());
    uint32_t category = 0;
    ASSERT_TRUE(QZ::Audio::AudioSessionGetProperty(QZ::Audio::kAudioPropertyCategory, &category));
    EXPECT_EQ(QZ::Audio::kAudioCategoryAmbient, category);
}

// Without a sound card the engine falls back to an output rendered in real time, so sounds finish.
TEST(AudioOutput, NullOutputAdvancesInRealTime) {
    QZ::Audio::AudioOutput output;
    ASSERT_TRUE(output.OpenDefault());
    if (output.GetKind() != QZ::Audio::AudioOutput::Kind::kNull) GTEST_SKIP() << "this machine has a sound card";
    ALCcontext* context = output.CreateContext();
    ASSERT_NE(nullptr, context);
    alcMakeContextCurrent(context);
    ALuint buffer = 0, source = 0;
    alGenBuffers(1, &buffer);
    alGenSources(1, &source);
    const std::vector<int16_t> samples(4410, 1000);  // 0.1 s
    // The size is in bytes: 4410 samples of two bytes make 8820.
    alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), ALsizei(samples.size() * 2), 44100);
    alSourcei(source, AL_BUFFER, ALint(buffer));
    alSourcePlay(source);
    ALint state = AL_PLAYING;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Nothing here calls Render, so the source can reach AL_STOPPED only if the output mixes by
    // itself. The tone needs 0.1 s; the 30 s are a limit for an output that stands still.
    while (state == AL_PLAYING && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        alGetSourcei(source, AL_SOURCE_STATE, &state);
    }
    EXPECT_EQ(AL_STOPPED, state);
    // The source goes first, because OpenAL refuses to delete a buffer still attached to one.
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
    output.Close();
    // Close must also leave no current context, or later OpenAL calls would address one that is
    // gone.
    EXPECT_EQ(nullptr, alcGetCurrentContext());
}

}  // namespace
