/*
 * Makes sound files for tests by running external programs, and measures what a mixer rendered.
 * WriteTone turns a ToneSpec into a WAV file, which EncodeMp3 can turn into an MP3; both report
 * failure by returning false. ToneLevel and Peak then judge 16-bit samples: the first tells how
 * strong one pitch is, the second whether there is any sound at all.
 */
#pragma once
// Tone fixtures made by Python's wave module (and lame for MP3), and measures of mixed samples.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace QZTest::Audio {

inline constexpr int kRate = 44100;

struct ToneSpec {
    int mnChannels = 1;
    int mnBits = 16;
    double mfFrequency = 440.0;
    double mfSeconds = 1.0;
    int mnRate = kRate;
    std::vector<std::string> mChunks;  // "ID:SIZE" chunks inserted before "fmt "
};

inline bool WriteTone(const std::string& path, const ToneSpec& spec) {
    std::vector<std::string> argv = {Python(), ToolPath("wav_tone.py"),
                                     "--rate", std::to_string(spec.mnRate),
                                     "--channels", std::to_string(spec.mnChannels),
                                     "--bits", std::to_string(spec.mnBits),
                                     "--freq", std::to_string(spec.mfFrequency),
                                     "--seconds", std::to_string(spec.mfSeconds)};
    for (const std::string& chunk : spec.mChunks) {
        argv.push_back("--chunk");
        argv.push_back(chunk);
    }
    argv.push_back(path);
    return RunCommand(argv).mExitCode == 0;
}

inline bool EncodeMp3(const std::string& wavPath, const std::string& mp3Path) {
    return RunCommand({"lame", "--quiet", "-b", "128", wavPath, mp3Path}).mExitCode == 0;
}

// Amplitude (0..1 of full scale) of one frequency in the left channel of interleaved stereo,
// by the Goertzel filter.
inline double ToneLevel(const std::vector<int16_t>& stereo, double frequency, int rate = kRate) {
    const size_t frames = stereo.size() / 2;
    if (frames == 0) return 0.0;
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
    double previous = 0.0, beforePrevious = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        // Index 2 * i reads the left sample of each pair, and 32768 maps full scale to 1.
        const double current = stereo[2 * i] / 32768.0 + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious -
                         coefficient * previous * beforePrevious;
    // A steady sine of amplitude A leaves a root near A * frames / 2: 0.35 over 4096 frames gives
    // about 717, and 2 / 4096 scales it back. Rounding can push the power just below zero, hence
    // the clamp.
    return 2.0 * std::sqrt(power > 0 ? power : 0) / double(frames);
}

inline int Peak(const std::vector<int16_t>& samples) {
    int peak = 0;
    // Widened to int first, so -32768 gives 32768, which int16_t cannot hold.
    for (int16_t s : samples) peak = std::max(peak, std::abs(int(s)));
    return peak;
}

}  // namespace QZTest::Audio
