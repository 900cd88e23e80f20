#pragma once
// Caps the frame rate: at the end of each frame, sleeps until a whole frame period has passed
// since the end of the previous frame. A frame that ran long is not made up later.

#include <cstdint>

#include "core/runtime/Stopwatch.h"

namespace QZMCore::System {

class FpsLimiter {
public:
    // Rates below 1 count as 1 and rates above 1000 as 1000, so the period is never 0.
    static constexpr int32_t kMinFps = 1;
    static constexpr int32_t kMaxFps = 1000;

    explicit FpsLimiter(int32_t fps);
    ~FpsLimiter() = default;

    // The period becomes 1000 / fps milliseconds (integer division: 60 gives 16, 30 gives 33).
    void SetFps(int32_t fps);
    // 1000 / period, so 60 reads back as 62.
    int32_t GetFps() const;
    uint64_t GetPeriod() const { return mnPeriod; }

    // Called once per frame after the frame is presented. Returns the milliseconds slept.
    uint64_t Limit();

private:
    uint64_t mnPeriod = 0;  // milliseconds per frame
    QZ::StdC::Stopwatch mStopwatch;
};

}  // namespace QZMCore::System
