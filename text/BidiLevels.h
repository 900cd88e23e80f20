#pragma once
// Embedding levels of a paragraph after the Unicode bidirectional algorithm, in the state-machine form
// of its reference implementation: explicit embeddings and overrides, weak types, neutral types and
// implicit levels. Reordering and mirroring are the layouter's.

#include <cstdint>

#include "text/CharRecord.h"

namespace QZText {

inline constexpr uint32_t kMaxBidiLevel = 15;

// Writes each unit's class and level into its record. A paragraph without R or AL characters is left
// at the levels its records had on entry (embedding and override codes then have no effect). S, WS
// and B are resolved as neutrals (ON); a caller that wants rule L1 applies it afterwards.
void ResolveBidiLevels(uint32_t baseLevel, const char16_t* text, CharRecord* records, uint32_t count);

// The resolver's states before each unit of a paragraph (arrays of its length, filled by
// TraceBidiLevels), and each unit's class after the weak types.
struct BidiTrace {
    uint8_t* mpWeakState;
    uint32_t* mpWeakPending;
    uint8_t* mpWeakClass;
    uint8_t* mpNeutralState;
    uint32_t* mpNeutralPending;
};

// ResolveBidiLevels, keeping the trace. Only for a paragraph without embedding or override codes.
void TraceBidiLevels(uint32_t baseLevel, const char16_t* text, CharRecord* records, uint32_t count, const BidiTrace& trace);

// Resolves text[start, count) as a paragraph of its own, given the traced resolution of text[0, count)
// (which holds an R or AL character at or after start): once the two resolutions reach the same
// state they agree on every later unit. Writes the records of the units before that point, taken
// from the traced ones with their class and level replaced, into out (from index 0) and returns
// their number; returns -1 when they do not meet within `capacity` units.
int32_t ResumeBidiLevels(uint32_t baseLevel, const char16_t* text, const CharRecord* traced, const BidiTrace& trace,
                         uint32_t start, uint32_t count, CharRecord* out, uint32_t capacity);

}  // namespace QZText
