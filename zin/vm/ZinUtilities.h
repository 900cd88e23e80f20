#pragma once
// Small arithmetic of the runtime: colour-transform words, hour shifts of broken-down dates and the
// matrix products of clip transforms.

#include <cstdint>

// Four words; the second is the multiply word and the fourth the add word, each packing four 8-bit
// channels from bits 24-31 down to bits 0-7.
struct ZinColorTransform {
    uint32_t mWord0;
    uint32_t mMultiply;
    uint32_t mWord2;
    uint32_t mAdd;

    // Each value x 255, truncated (values outside 0-1 are held to the channel's range).
    static void PackMultiply(ZinColorTransform* transform, const float values[4]);
    static void UnpackMultiply(const ZinColorTransform* transform, float values[4]);
    // The first four into the multiply word, the last four into the add word; nothing for null.
    static void SetFromFloats(ZinColorTransform* transform, const float* values);
};

// Broken-down time as the host's time callback fills it.
struct ZinDateTime {
    int32_t mSeconds;
    int32_t mMinutes;
    int32_t mHours;
    int32_t mWord3;
    int32_t mDay;    // from 1
    int32_t mMonth;  // 0-11
    int32_t mYear;   // full year
    int32_t mMilliseconds;
};

namespace ZinDate {
// output = input moved back by `hours` (below 24 either way): at most one day's change.
// Output's fourth word is not written.
void ShiftHours(const ZinDateTime* input, ZinDateTime* output, int32_t hours);
int32_t MonthLength(int32_t month, int32_t year);
}  // namespace ZinDate

// 4x4 row-major float matrices as affine transforms of row vectors.
namespace ZinMatrix44 {
// out = B x A on the 2-D part (elements 0, 1, 4, 5, 12, 13 written, no others).
void Multiply2D(float* out, const float* a, const float* b);
// out = B x A for 3-D affine transforms (elements 3, 7, 11, 15 not written).
void Multiply(float* out, const float* a, const float* b);
}  // namespace ZinMatrix44
