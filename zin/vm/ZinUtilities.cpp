/*
 * Packs colour transforms into 32-bit words, does calendar arithmetic and multiplies 4x4 matrices.
 * The functions work on what the caller passes in and share no state. ShiftHours relies on
 * MonthLength to carry a day over a month's end.
 */
#include "zin/vm/ZinUtilities.h"

#include <initializer_list>

namespace {

// Clamps before the cast, since converting a float that does not fit is undefined. The fraction is
// dropped: 0.5 becomes 127.5 and then 127.
uint32_t Channel(float value) {
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f)) return 0;  // also NaN
    if (scaled >= 255.0f) return 255;
    return uint32_t(scaled);
}

// The first value lands in the top byte, so {1, 0.5, 0, 1} packs to 0xFF7F00FF. UnpackMultiply
// reads in the same order.
uint32_t PackWord(const float* values) {
    return (Channel(values[0]) << 24) | (Channel(values[1]) << 16) | (Channel(values[2]) << 8) | Channel(values[3]);
}

}  // namespace

void ZinColorTransform::PackMultiply(ZinColorTransform* transform, const float values[4]) {
    transform->mMultiply = PackWord(values);
}

void ZinColorTransform::UnpackMultiply(const ZinColorTransform* transform, float values[4]) {
    for (int i = 0; i < 4; ++i) values[i] = float((transform->mMultiply >> (24 - 8 * i)) & 0xFF) / 255.0f;
}

// Needs eight floats, four to multiply and four to add; null leaves the transform as it is.
void ZinColorTransform::SetFromFloats(ZinColorTransform* transform, const float* values) {
    if (!values) return;
    transform->mMultiply = PackWord(values);
    transform->mAdd = PackWord(values + 4);
}

// Months count from 0, so 1 is February. 2000 is a leap year, 1900 is not.
int32_t ZinDate::MonthLength(int32_t month, int32_t year) {
    if (month == 3 || month == 5 || month == 8 || month == 10) return 30;
    if (month == 1) return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0) ? 29 : 28;
    return 31;
}

// Subtracts `hours` and carries by one day at most, so the difference must lie between -24 and 47.
// 02:00 on 1 March 2023 less 5 gives -3, which becomes 21:00 on 28 February. Output may be the
// input, as the date is held in locals.
void ZinDate::ShiftHours(const ZinDateTime* input, ZinDateTime* output, int32_t hours) {
    int32_t year = input->mYear, month = input->mMonth, day = input->mDay;
    const int32_t h = input->mHours - hours;
    if (h > 23) {
        output->mHours = h % 24;
        if (++day > MonthLength(month, year)) {
            day = 1;
            if (++month > 11) {
                month = 0;
                ++year;
            }
        }
    } else if (h < 0) {
        output->mHours = h + 24;
        if (--day < 1) {
            if (--month < 0) {
                month = 11;
                --year;
                day = 31;
            } else {
                day = MonthLength(month, year);
            }
        }
    } else {
        output->mHours = h;
    }
    output->mDay = day;
    output->mMonth = month;
    output->mYear = year;
    output->mSeconds = input->mSeconds;
    output->mMinutes = input->mMinutes;
    output->mMilliseconds = input->mMilliseconds;
}

// Applies b first, then a, with the translation in elements 12 and 13. The other ten elements of
// `out` are not written.
void ZinMatrix44::Multiply2D(float* out, const float* a, const float* b) {
    const float o0 = b[0] * a[0] + b[1] * a[4];
    const float o1 = b[0] * a[1] + b[1] * a[5];
    const float o4 = b[4] * a[0] + b[5] * a[4];
    const float o5 = b[4] * a[1] + b[5] * a[5];
    const float o12 = b[12] * a[0] + b[13] * a[4] + a[12];
    const float o13 = b[12] * a[1] + b[13] * a[5] + a[13];
    // Written after reading, so out may be either input.
    out[0] = o0;
    out[1] = o1;
    out[4] = o4;
    out[5] = o5;
    out[12] = o12;
    out[13] = o13;
}

void ZinMatrix44::Multiply(float* out, const float* a, const float* b) {
    float r[16];
    for (int row : {0, 4, 8}) {
        for (int c = 0; c < 3; ++c) r[row + c] = b[row] * a[c] + b[row + 1] * a[4 + c] + b[row + 2] * a[8 + c];
    }
    for (int c = 0; c < 3; ++c) r[12 + c] = b[12] * a[c] + b[13] * a[4 + c] + b[14] * a[8 + c] + a[12 + c];
    for (int i = 0; i < 15; ++i) {
        // Elements 3, 7, 11 and 15 are not computed in r, so they are skipped and `out` keeps its
        // own.
        if (i % 4 != 3) out[i] = r[i];
    }
}
