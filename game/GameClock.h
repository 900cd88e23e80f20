#pragma once
// The game's monotonic clock in ticks (nanoseconds of CLOCK_MONOTONIC), read by the records whose
// deadlines follow real time rather than the session's frames. Tests replace its source.

#include <cstdint>

namespace GameClock {

using Source = uint64_t (*)();

uint64_t NowTicks();
// Null restores the monotonic clock.
void SetSource(Source source);

}  // namespace GameClock
