/*
 * Measures time with the monotonic clock, from a start tick and an accumulated total, where a
 * start tick of 0 means stopped. Stopping folds the running span into the total, and the getters
 * add the two without changing either. Sums stay in ticks and are converted only when read, so
 * rounding never builds up. The deadline variant adds an end tick, which is compared with the
 * clock whether or not the stopwatch is running.
 */
#include "core/runtime/Stopwatch.h"

#include <ctime>

namespace QZ::StdC {

namespace {

uint64_t TicksPerUnit(int32_t units) {
    switch (units) {
        case Stopwatch::kUnitsMicroseconds: return 1000;
        case Stopwatch::kUnitsMilliseconds: return 1000000;
        case Stopwatch::kUnitsSeconds: return kTicksPerSecond;
        case Stopwatch::kUnitsMinutes: return 60 * kTicksPerSecond;
        default: return 1;  // ticks, cycles, nanoseconds and unknown codes
    }
}

// Gives 0 instead of wrapping when `now` is not after `start`. GetTimeRemaining relies on this: it
// passes the deadline as `now`, so a passed deadline reads 0.
uint64_t Elapsed(uint64_t start, uint64_t now) { return now > start ? now - start : 0; }

}  // namespace

uint64_t GetTicks() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ticks = uint64_t(now.tv_sec) * kTicksPerSecond + uint64_t(now.tv_nsec);
    return ticks ? ticks : 1;
}

void Stopwatch::Init(int32_t units, bool start) {
    mnStartTime = 0;
    mnTotalElapsedTime = 0;
    SetUnits(units);
    if (start) Start();
}

// The accumulated ticks stay as they are, so new units change only how the time reads.
void Stopwatch::SetUnits(int32_t units) {
    mnUnits = units;
    mnTicksPerUnit = TicksPerUnit(units);
}

void Stopwatch::Start() {
    if (!IsRunning()) mnStartTime = GetTicks();
}

void Stopwatch::Stop() {
    if (!IsRunning()) return;
    mnTotalElapsedTime += Elapsed(mnStartTime, GetTicks());
    mnStartTime = 0;
}

void Stopwatch::Reset() {
    mnStartTime = 0;
    mnTotalElapsedTime = 0;
}

void Stopwatch::Restart() {
    mnTotalElapsedTime = 0;
    mnStartTime = GetTicks();
}

uint64_t Stopwatch::GetElapsedTicks() const {
    return mnTotalElapsedTime + (IsRunning() ? Elapsed(mnStartTime, GetTicks()) : 0);
}

uint64_t Stopwatch::GetElapsedTime() const { return TicksToUnits(GetElapsedTicks()); }

uint64_t Stopwatch::TicksToUnits(uint64_t ticks) const {
    // Nearest unit, a half rounding down; split so that no sum can overflow.
    const uint64_t whole = ticks / mnTicksPerUnit;
    const uint64_t rest = ticks % mnTicksPerUnit;
    // With 1000 ticks per unit, 1500 ticks give 1 and 1501 give 2.
    return whole + (rest > mnTicksPerUnit / 2 ? 1 : 0);
}

uint64_t Stopwatch::UnitsToTicks(uint64_t units) const {
    // Dividing first finds the overflow before the multiplication could wrap; the divisor is at
    // least 1.
    if (units > UINT64_MAX / mnTicksPerUnit) return UINT64_MAX;
    return units * mnTicksPerUnit;
}

void LimitStopwatch::SetTimeLimit(uint32_t limit, bool start) { SetTimeLimit(limit, start, GetTicks()); }

void LimitStopwatch::SetTimeLimit(uint32_t limit, bool start, uint64_t now) {
    const uint64_t span = UnitsToTicks(limit);
    // A deadline beyond the range becomes the largest tick instead of wrapping into the past.
    mnEndTime = span > UINT64_MAX - now ? UINT64_MAX : now + span;
    if (start) Start();
}

uint64_t LimitStopwatch::GetTimeRemaining() const {
    return TicksToUnits(Elapsed(GetTicks(), mnEndTime));
}

// On the deadline tick itself this is still false although nothing remains. Before a limit is set
// the end is 0, so it is true at once.
bool LimitStopwatch::IsTimeUp() const { return mnEndTime < GetTicks(); }

uint64_t GetTimeNanoseconds() {
    struct Base {
        uint64_t wallNanoseconds;
        Stopwatch clock;
        // Starts the stopwatch before the wall clock is read; being const afterwards, it can never
        // be stopped or reset.
        Base() : wallNanoseconds(0), clock(Stopwatch::kUnitsNanoseconds, true) {
            timeval now{};
            gettimeofday(&now, nullptr);
            wallNanoseconds = uint64_t(now.tv_sec) * 1000000000 + uint64_t(now.tv_usec) * 1000;
        }
    };
    static const Base base;  // thread-safe one-time initialisation
    return base.wallNanoseconds + base.clock.GetElapsedTime();
}

int GetTimeOfDay(timeval* time, struct timezone* zone, bool utc) {
    timeval now{};
    const int result = gettimeofday(&now, nullptr);
    if (result != 0) return result;
    if (!utc || zone) {
        const time_t seconds = now.tv_sec;
        tm local{};
        localtime_r(&seconds, &local);
        // tm_gmtoff already holds the daylight-saving hour.
        if (!utc) now.tv_sec += local.tm_gmtoff;
        if (zone) {
            // Minutes count westward and exclude daylight saving: an offset of 7200 seconds with
            // daylight saving in force gives -(7200 - 3600) / 60 = -60.
            zone->tz_minuteswest = static_cast<int>(-(local.tm_gmtoff - (local.tm_isdst > 0 ? 3600 : 0)) / 60);
            zone->tz_dsttime = local.tm_isdst > 0 ? 1 : 0;
        }
    }
    if (time) *time = now;
    return result;
}

uint64_t GetTickBytes(void* buffer, size_t length) {
    const uint64_t ticks = GetTicks();
    uint8_t bytes[8];
    // Shifting, rather than copying memory, gives the same byte order on any processor.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(ticks >> (8 * i));
    auto* out = static_cast<uint8_t*>(buffer);
    if (!out) return ticks;
    for (size_t i = 0; i < length; ++i) out[i] = bytes[i % 8];
    return ticks;
}

}  // namespace QZ::StdC
