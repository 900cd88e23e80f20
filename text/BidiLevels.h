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

}  // namespace QZText
