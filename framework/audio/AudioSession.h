#pragma once
// The audio session on Linux. The phone's session decides whether the game's audio mixes with
// other applications' and tells whether another application is playing; a Linux desktop mixes
// every stream and has no such query, so this session only records the category and activation,
// and answers "other audio is playing" from a probe that nothing installs by default.

#include <cstdint>

namespace QZ::Audio {

constexpr uint32_t FourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

inline constexpr uint32_t kAudioPropertyCategory = FourCC("acat");
inline constexpr uint32_t kAudioPropertyOtherAudioIsPlaying = FourCC("othr");
inline constexpr uint32_t kAudioCategoryAmbient = FourCC("ambi");
inline constexpr uint32_t kAudioCategoryMediaPlayback = FourCC("medi");

inline constexpr uint32_t kInterruptionBegin = 1;
inline constexpr uint32_t kInterruptionEnd = 0;

using InterruptionListener = void (*)(uint32_t state);
using OtherAudioProbe = bool (*)();

void AudioSessionInitialize(InterruptionListener listener);
// Category for kAudioPropertyCategory; false for another property.
bool AudioSessionSetProperty(uint32_t property, uint32_t value);
// kAudioPropertyCategory or kAudioPropertyOtherAudioIsPlaying; false for another property.
bool AudioSessionGetProperty(uint32_t property, uint32_t* value);
void AudioSessionSetActive(bool active);
bool AudioSessionIsActive();

// Where "other audio is playing" is learnt; null answers no.
void AudioSessionSetOtherAudioProbe(OtherAudioProbe probe);

}  // namespace QZ::Audio
