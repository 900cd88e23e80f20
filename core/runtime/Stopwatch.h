#pragma once
// Stopwatches over the monotonic clock, the nanosecond clock and the tick bytes.
//
// A tick is one nanosecond of CLOCK_MONOTONIC. Conversions to units are exact integer arithmetic
// rounded to the nearest unit (a half rounds down), so a stopwatch keeps its precision however
// long the process runs.

#include <cstddef>
#include <cstdint>
#include <sys/time.h>

namespace QZ::StdC {

inline constexpr uint64_t kTicksPerSecond = 1000000000;

// The monotonic tick count; never 0, so 0 can mean "not started".
uint64_t GetTicks();

class Stopwatch {
public:
    enum Units : int32_t {
        kUnitsTicks = 0,
        kUnitsCycles = 1,  // the processor is taken to count at the tick rate
        kUnitsNanoseconds = 2,
        kUnitsMicroseconds = 3,
        kUnitsMilliseconds = 4,
        kUnitsSeconds = 5,
        kUnitsMinutes = 6,
        // Any other code reads in ticks.
    };

    explicit Stopwatch(int32_t units = kUnitsTicks, bool start = false) { Init(units, start); }
    ~Stopwatch() = default;

    // Clears both times, sets the units, and starts when asked.
    void Init(int32_t units, bool start);
    void SetUnits(int32_t units);
    int32_t GetUnits() const { return mnUnits; }

    // Starts unless already running.
    void Start();
    // Adds the running time to the accumulated time and stops.
    void Stop();
    // Clears both times and leaves the stopwatch stopped.
    void Reset();
    // Clears both times and starts again from now.
    void Restart();
    bool IsRunning() const { return mnStartTime != 0; }

    // Accumulated plus running time, in the stopwatch's units, rounded to the nearest unit.
    uint64_t GetElapsedTime() const;
    uint64_t GetElapsedTicks() const;

    // Converts between ticks and this stopwatch's units (to units rounding to the nearest,
    // to ticks saturating at the largest value).
    uint64_t TicksToUnits(uint64_t ticks) const;
    uint64_t UnitsToTicks(uint64_t units) const;

protected:
    uint64_t mnStartTime = 0;         // tick count at the start; 0 when stopped
    uint64_t mnTotalElapsedTime = 0;  // ticks accumulated before the current start
    int32_t mnUnits = kUnitsTicks;
    uint64_t mnTicksPerUnit = 1;
};

// A stopwatch with a deadline: count-down timers read how much of their limit is left.
class LimitStopwatch : public Stopwatch {
public:
    explicit LimitStopwatch(int32_t units = kUnitsTicks, bool start = false)
        : Stopwatch(units, start) {}

    // The deadline becomes now + limit (in the stopwatch's units); starts when asked and not
    // running.
    void SetTimeLimit(uint32_t limit, bool start);
    // The same from a tick count the caller read (a clock of its own, replaceable in tests).
    void SetTimeLimit(uint32_t limit, bool start, uint64_t now);

    // Units left until the deadline (rounded to the nearest), 0 once it has passed.
    uint64_t GetTimeRemaining() const;
    // True once the deadline has passed.
    bool IsTimeUp() const;

    uint64_t GetEndTime() const { return mnEndTime; }

private:
    uint64_t mnEndTime = 0;  // ticks
};

// Wall-clock nanoseconds since 1970 taken once, then advanced by the monotonic clock, so the
// value never goes back when the wall clock is set.
uint64_t GetTimeNanoseconds();

// gettimeofday; without utc the seconds are moved to local time (zone offset and daylight
// saving). The zone, when asked for, holds the local zone's minutes west and daylight flag.
int GetTimeOfDay(timeval* time, struct timezone* zone, bool utc);

// Fills the buffer with the tick count's bytes, least significant first, repeating every 8
// bytes. Returns the tick count.
uint64_t GetTickBytes(void* buffer, size_t length);

}  // namespace QZ::StdC
