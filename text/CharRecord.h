#pragma once
// The layouter's record of one text unit. Its packed word holds the script code (bits 0-6), the
// bidirectional class (bits 7-11) and embedding level (bits 12-15), and whether the unit before
// (bit 16) or after (bit 17) is a zero-width joiner or non-joiner.

#include <cstdint>

namespace QZText {

class Font;

struct CharRecord {
    int32_t mnStyle;
    Font* mpFont;
    uint32_t mnPacked;
};

inline constexpr uint32_t kRecordScriptMask = 0x7F;
inline constexpr uint32_t kRecordClassShift = 7;
inline constexpr uint32_t kRecordClassMask = 0x1F << kRecordClassShift;
inline constexpr uint32_t kRecordLevelShift = 12;
inline constexpr uint32_t kRecordLevelMask = 0xF << kRecordLevelShift;
inline constexpr uint32_t kRecordJoinerBefore = 1u << 16;
inline constexpr uint32_t kRecordJoinerAfter = 1u << 17;

inline uint32_t RecordLevel(const CharRecord& record) { return (record.mnPacked & kRecordLevelMask) >> kRecordLevelShift; }
inline uint32_t RecordClass(const CharRecord& record) { return (record.mnPacked & kRecordClassMask) >> kRecordClassShift; }

}  // namespace QZText
