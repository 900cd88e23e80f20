/*
 * Checks the calendar, colour and matrix helpers, which work on structs and arrays owned by the
 * caller. The date shift is compared with fixed examples and then with std::chrono over two
 * centuries, colours with known packed words, and matrices with a product computed in double
 * precision. Several outputs are filled with marker values first, so that what a helper must leave
 * alone is checked along with what it writes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>

#include "zin/vm/ZinUtilities.h"

namespace {

// Months count from 0. The 77 in mWord3 must not reach the output, where -1 is put beforehand.
ZinDateTime Date(int year, int month0, int day, int hour) {
    ZinDateTime d{};
    d.mSeconds = 15;
    d.mMinutes = 30;
    d.mHours = hour;
    d.mWord3 = 77;
    d.mDay = day;
    d.mMonth = month0;
    d.mYear = year;
    d.mMilliseconds = 250;
    return d;
}

}  // namespace

TEST(ZinDate, ShiftHoursExamples) {
    // The hours are subtracted, so a negative shift moves forward. 1 March at 2 less 5 hours is 21
    // on the last of February: day 29 in 2004, but 28 in 2100, which is no leap year.
    const struct {
        ZinDateTime in;
        int hours;
        int year, month0, day, hour;
    } cases[] = {
        {Date(2004, 2, 1, 2), 5, 2004, 1, 29, 21},  {Date(2100, 2, 1, 2), 5, 2100, 1, 28, 21},
        {Date(2010, 11, 31, 23), -2, 2011, 0, 1, 1}, {Date(2011, 0, 1, 0), 1, 2010, 11, 31, 23},
        {Date(2000, 2, 1, 0), 1, 2000, 1, 29, 23},   {Date(2011, 4, 31, 20), -4, 2011, 5, 1, 0},
        {Date(2011, 4, 15, 12), 3, 2011, 4, 15, 9},
    };
    for (const auto& c : cases) {
        ZinDateTime out{};
        out.mWord3 = -1;
        ZinDate::ShiftHours(&c.in, &out, c.hours);
        EXPECT_EQ(out.mYear, c.year);
        EXPECT_EQ(out.mMonth, c.month0);
        EXPECT_EQ(out.mDay, c.day);
        EXPECT_EQ(out.mHours, c.hour);
        EXPECT_EQ(out.mSeconds, 15);
        EXPECT_EQ(out.mMinutes, 30);
        EXPECT_EQ(out.mMilliseconds, 250);
        EXPECT_EQ(out.mWord3, -1);  // not written
    }
}

TEST(ZinDate, ShiftHoursMatchesCalendarArithmetic) {
    using namespace std::chrono;
    const sys_days first = year_month_day{year{1900}, month{1}, day{1}};
    const sys_days last = year_month_day{year{2100}, month{12}, day{31}};
    const int hourList[] = {0, 1, 5, 18, 22, 23};
    const int shifts[] = {-23, -13, -5, -1, 1, 2, 11, 23};
    for (sys_days d = first; d <= last; d += days{1}) {
        const year_month_day ymd{d};
        for (int hour : hourList) {
            for (int shift : shifts) {
                const int moved = hour - shift;
                // Hour 5 less 5 is 0 and stays within the day, so it is passed over; hour 1 less 2
                // is -1 and goes on to the comparison.
                if (moved >= 0 && moved <= 23) continue;  // only the shifts that cross a day
                const ZinDateTime in = Date(int(ymd.year()), int(unsigned(ymd.month())) - 1, int(unsigned(ymd.day())), hour);
                ZinDateTime out{};
                ZinDate::ShiftHours(&in, &out, shift);
                const sys_time<std::chrono::hours> t = d + std::chrono::hours{hour} - std::chrono::hours{shift};
                // floor goes to the earlier day for times before 1970 too, where the counts are
                // negative and a plain cast would round towards zero, a day late.
                const sys_days expectedDay = floor<days>(t);
                const year_month_day e{expectedDay};
                ASSERT_EQ(out.mYear, int(e.year())) << int(ymd.year()) << "-" << unsigned(ymd.month()) << "-" << unsigned(ymd.day());
                ASSERT_EQ(out.mMonth, int(unsigned(e.month())) - 1);
                ASSERT_EQ(out.mDay, int(unsigned(e.day())));
                ASSERT_EQ(out.mHours, int((t - expectedDay).count()));
            }
        }
    }
}

TEST(ZinColorTransform, Packing) {
    ZinColorTransform t{1, 0, 2, 0};
    const float mult[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    ZinColorTransform::PackMultiply(&t, mult);
    // Entry 0 lands in the top byte and entry 3 in the lowest. Scaling by 255 cuts the fraction:
    // 0.5 gives 127.5, kept as 0x7F, which is why unpacking gives 127/255.
    EXPECT_EQ(t.mMultiply, 0xFF7F00FFu);
    EXPECT_EQ(t.mWord0, 1u);
    EXPECT_EQ(t.mWord2, 2u);
    float back[4];
    ZinColorTransform::UnpackMultiply(&t, back);
    EXPECT_FLOAT_EQ(back[0], 1.0f);
    EXPECT_FLOAT_EQ(back[1], 127.0f / 255.0f);
    EXPECT_FLOAT_EQ(back[2], 0.0f);
    // Values outside 0-1 stay in their channel.
    const float wild[8] = {2.0f, -1.0f, NAN, 0.25f, 0.0f, 0.1f, 1.0f, 0.5f};
    ZinColorTransform::SetFromFloats(&t, wild);
    // 2.0 is held at 0xFF, -1.0 and NaN become 0, and 0.25 gives 63.75, cut to 0x3F.
    EXPECT_EQ(t.mMultiply, 0xFF00003Fu);
    EXPECT_EQ(t.mAdd, 0x0019FF7Fu);
    // A null source leaves the earlier added colour in place.
    ZinColorTransform::SetFromFloats(&t, nullptr);
    EXPECT_EQ(t.mAdd, 0x0019FF7Fu);
}

TEST(ZinMatrix44, Products) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> dist(-100.0f, 100.0f);
    for (int round = 0; round < 200; ++round) {
        float a[16], b[16];
        for (float& x : a) x = dist(rng);
        for (float& x : b) x = dist(rng);
        float out[16];
        for (float& x : out) x = 12345.0f;
        ZinMatrix44::Multiply2D(out, a, identity);
        // The six entries of a 2D transform are written: the 2 by 2 part and the translation in 12
        // and 13.
        for (int i : {0, 1, 4, 5, 12, 13}) EXPECT_FLOAT_EQ(out[i], a[i]);
        for (int i : {2, 3, 6, 7, 8, 9, 10, 11, 14, 15}) EXPECT_EQ(out[i], 12345.0f);

        for (float& x : out) x = 12345.0f;
        ZinMatrix44::Multiply(out, a, b);
        // B x A in double precision, with A's translation added.
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 3; ++c) {
                // Row 3 takes A's translation with weight 1, so b[15] plays no part, and neither
                // does the rest of B's fourth column.
                double sum = r == 3 ? double(a[12 + c]) : 0.0;
                // The allowed error grows with the sum of the terms' sizes, because large terms
                // that cancel leave a small sum with a large rounding error.
                double magnitude = std::fabs(sum);
                for (int k = 0; k < 3; ++k) {
                    sum += double(b[4 * r + k]) * double(a[4 * k + c]);
                    magnitude += std::fabs(double(b[4 * r + k]) * double(a[4 * k + c]));
                }
                EXPECT_NEAR(out[4 * r + c], sum, magnitude * 4e-7) << r << "," << c;
            }
            EXPECT_EQ(out[4 * r + 3], 12345.0f);
        }
    }
}
