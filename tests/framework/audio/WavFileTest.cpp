/*
 * Runs the WAV parser over tone files written to a temporary directory and read back as bytes,
 * some of them patched or cut short first. A successful parse leaves a pointer into the caller's
 * own buffer, so the byte vector has to outlive the WavData. The fixed offsets rely on the plain
 * header being 44 bytes: 12 for RIFF, 24 for the format chunk and 8 for the data chunk's header.
 */
#include "framework/audio/WavFile.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <cstring>

#include "tests/framework/audio/AudioTestUtil.h"

namespace {

using QZTest::Audio::ToneSpec;
using QZTest::Audio::WriteTone;

// The bytes are read while `dir` is still in scope, so callers need no file afterwards. A failed
// write is only recorded, because a fatal assertion can't be used in a function that returns a
// value.
std::vector<uint8_t> MakeWav(const ToneSpec& spec) {
    QZTest::TempDir dir;
    const std::string path = dir / "tone.wav";
    EXPECT_TRUE(WriteTone(path, spec));
    return QZTest::ReadFileBytes(path);
}

// Stores the value low byte first, as RIFF does: 0x7FFFFFF0 becomes F0 FF FF 7F. There is no
// bounds check, so `at + 3` must lie inside the vector.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

TEST(WavFile, FormatsOfPythonWrittenFiles) {
    // A format of 0 means that OpenAL has no match: 24-bit files still parse, and the refusal
    // comes from GetWavFormat.
    struct Case {
        int channels, bits;
        int format;
    } cases[] = {
        {1, 8, AL_FORMAT_MONO8},   {1, 16, AL_FORMAT_MONO16}, {2, 8, AL_FORMAT_STEREO8},
        {2, 16, AL_FORMAT_STEREO16}, {1, 24, 0},               {2, 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits");
        ToneSpec spec;
        spec.mnChannels = c.channels;
        spec.mnBits = c.bits;
        spec.mnRate = 22050;
        spec.mfSeconds = 0.1;
        const std::vector<uint8_t> bytes = MakeWav(spec);
        QZ::Audio::WavData wav;
        ASSERT_TRUE(QZ::Audio::ParseWav(bytes.data(), bytes.size(), wav));
        EXPECT_EQ(c.format, QZ::Audio::GetWavFormat(wav));
        EXPECT_EQ(22050u, wav.mnSampleRate);
        // 0.1 s at 22050 Hz is 2205 frames; 16-bit stereo makes that 2205 * 2 * 2 = 8820 bytes.
        EXPECT_EQ(2205u * c.channels * (c.bits / 8), wav.mnSize);
        EXPECT_EQ(bytes.data() + 44, wav.mpSamples);
    }
}

TEST(WavFile, ChunksBeforeTheFormatAreWalkedOver) {
    ToneSpec spec;
    spec.mfSeconds = 0.05;
    const std::vector<uint8_t> plain = MakeWav(spec);
    spec.mChunks = {"LIST:5", "bext:12"};  // the odd size is padded
    const std::vector<uint8_t> bytes = MakeWav(spec);
    QZ::Audio::WavData wav;
    ASSERT_TRUE(QZ::Audio::ParseWav(bytes.data(), bytes.size(), wav));
    EXPECT_EQ(AL_FORMAT_MONO16, QZ::Audio::GetWavFormat(wav));
    // The plain file holds nothing but its 44 header bytes before the samples, so the remainder is
    // the sample data that must survive the extra chunks.
    ASSERT_EQ(plain.size() - 44, wav.mnSize);
    EXPECT_EQ(0, std::memcmp(plain.data() + 44, wav.mpSamples, wav.mnSize));
}

TEST(WavFile, DamagedFilesAreRefusedOrCutToTheFile) {
    ToneSpec spec;
    spec.mfSeconds = 0.05;  // 2205 mono 16-bit frames
    const std::vector<uint8_t> good = MakeWav(spec);
    ASSERT_EQ(44u + 4410u, good.size());

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool parses;
        uint32_t size;
    };
    auto cut = [&](size_t length) { return std::vector<uint8_t>(good.begin(), good.begin() + length); };
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        Put32(bytes, at, value);
        return bytes;
    };
    std::vector<uint8_t> notRiff = good;
    notRiff[0] = 'X';
    std::vector<uint8_t> floatSamples = good;
    // Offset 20 is the format tag, where 3 stands for IEEE float samples.
    floatSamples[20] = 3;
    std::vector<uint8_t> noChannels = good;
    // The low byte of the channel count; its high byte is already 0 in a mono file.
    noChannels[22] = 0;

    const Case cases[] = {
        {"empty", {}, false, 0},
        {"header only", cut(12), false, 0},
        {"inside the format chunk", cut(30), false, 0},
        {"data header cut", cut(40), false, 0},
        {"no samples", cut(44), true, 0},
        {"samples cut, odd length", cut(44 + 1001), true, 1000},
        {"data size past the end", patched(40, 0xFFFFFFFFu), true, 4410},
        {"RIFF size wrong", patched(4, 0), true, 4410},
        {"format chunk past the end", patched(16, 0x7FFFFFF0u), false, 0},
        {"format chunk too short", patched(16, 8), false, 0},
        {"not RIFF", notRiff, false, 0},
        {"float samples", floatSamples, false, 0},
        {"no channels", noChannels, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QZ::Audio::WavData wav;
        EXPECT_EQ(c.parses, QZ::Audio::ParseWav(c.bytes.data(), c.bytes.size(), wav));
        // Checked for refused files too: they must leave the size at 0. The 1001-byte cut gives
        // 1000, since half a 16-bit sample is dropped.
        EXPECT_EQ(c.size, wav.mnSize);
        if (wav.mpSamples) {
            EXPECT_LE(wav.mpSamples + wav.mnSize, c.bytes.data() + c.bytes.size());
        }
    }
}

}  // namespace
