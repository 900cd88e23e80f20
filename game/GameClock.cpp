/*
 * Reads time through a replaceable function pointer, falling back to the framework's ticks when
 * null.
 */
#include "game/GameClock.h"

#include "core/runtime/Stopwatch.h"

namespace GameClock {
namespace {

Source gSource = nullptr;

}  // namespace

uint64_t NowTicks() { return gSource ? gSource() : QZ::StdC::GetTicks(); }

void SetSource(Source source) { gSource = source; }

}  // namespace GameClock
