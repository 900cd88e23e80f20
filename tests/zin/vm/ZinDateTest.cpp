/*
 * Checks the script Date object against a host clock that stands still, comparing local fields,
 * UTC fields, the text form and weekdays. A Date works out its zone offset while it is
 * constructed, from the host's local and UTC answers, so gOffset or a replacement callback must be
 * in place before Construct runs. Call and Int then reach the natives by member name, as a script
 * would. Two tests take their expected values from a Python script, which gives an independent
 * calendar to compare with.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinDateObject.h"
#include "zin/vm/ZinToString.h"

using QZTest::ZinCallNative;

namespace {

// A host clock at 4 July 2012 07:05:00.250 UTC in a zone of gOffset hours.
int32_t gOffset = 2;
// Months count from 0, so 6 is July. The 99 in the fourth field is no valid weekday; getDay still
// has to answer 3, so a Date must compute the weekday itself.
void HostDateTime(ZinDateTime* record, int local) {
    const ZinDateTime utc = {0, 5, 7, 99, 4, 6, 2012, 250};
    if (!local) {
        *record = utc;
        return;
    }
    // ShiftHours subtracts the hours it is given, hence the minus sign: a gOffset of 2 passes -2
    // and turns 07:05 into 09:05.
    ZinDate::ShiftHours(&utc, record, -gOffset);
    record->mWord3 = 99;
}

class ZinDateTest : public ZinRuntimeFixture {
protected:
    void SetUp() override {
        ZinRuntimeFixture::SetUp();
        gZinHostCallbacks.GetDateTime = &HostDateTime;
    }
    // gOffset is global and At changes it, so it is put back to 2 for the next test.
    void TearDown() override {
        gZinHostCallbacks.GetDateTime = nullptr;
        gOffset = 2;
        ZinRuntimeFixture::TearDown();
    }
    // A Date at the host's time in a zone of `offset` hours.
    ZinDateObject* At(int32_t offset) {
        gOffset = offset;
        // -1 marks a component as not given; with all seven missing, the Date takes its fields
        // from the host clock.
        const int32_t none[7] = {-1, -1, -1, -1, -1, -1, -1};
        ZinDateObject* date = ZinDate::Construct(none);
        EXPECT_EQ(date->mOffset, offset);
        return date;
    }
    static ZinValue* Call(ZinDateObject* date, const char* member, std::vector<int32_t> arguments = {}) {
        ZinValue* native = date->GetMember(date, ZinString(member));
        EXPECT_NE(native, nullptr) << member;
        std::vector<ZinValue*> values;
        for (int32_t a : arguments) values.push_back(ZinCreateInteger(a));
        return ZinCallNative(static_cast<ZinNativeFunction*>(native)->mCallback, date, values);
    }
    // -99999 stands for a result that is not an integer, so an undefined answer fails a comparison
    // instead of passing as some field value.
    static int32_t Int(ZinDateObject* date, const char* member, std::vector<int32_t> arguments = {}) {
        ZinValue* v = Call(date, member, arguments);
        return v->IsLiveType(kZinTypeInteger) ? static_cast<ZinIntegerValue*>(v)->mValue : -99999;
    }
};

TEST_F(ZinDateTest, MembersAndEdges) {
    ZinDateObject* date = At(2);
    EXPECT_EQ(Int(date, "getHours"), 9);
    EXPECT_EQ(Int(date, "getUTCHours"), 7);
    EXPECT_EQ(Int(date, "getMilliseconds"), 250);
    EXPECT_EQ(Int(date, "getDay"), 3);
    // The offset is given in minutes: 2 * 60 = 120.
    EXPECT_EQ(Int(date, "getTimezoneOffset"), 120);
    ZinString text;
    ZinConvertText::ToString(date, text);
    // "Jly" is the month name the runtime writes, so it must be matched as it stands.
    EXPECT_STREQ(text.CStr(), "Wed Jly 4 09:05:00 GMT+0200 2012");
    EXPECT_STREQ(ZinStringOf(Call(date, "toString"))->CStr(), "Wed Jly 4 09:05:00 GMT+0200 2012");

    // Setters answer 0, not a time value. Local 23:05 less 2 hours is 21:05 UTC on the same day.
    EXPECT_EQ(Int(date, "setHours", {23}), 0);
    EXPECT_EQ(Int(date, "getUTCHours"), 21);
    EXPECT_EQ(Int(date, "getUTCDate"), 4);
    // Local 01:05 on the 4th is 23:05 UTC on the 3rd, so the borrow has to reach the day.
    EXPECT_EQ(Int(date, "setHours", {1}), 0);
    EXPECT_EQ(Int(date, "getUTCHours"), 23);
    EXPECT_EQ(Int(date, "getUTCDate"), 3);
    // The local time is still 01:05, so 1 January 2013 becomes 31 December 2012 in UTC: the borrow
    // runs through day, month and year.
    Int(date, "setFullYear", {2013, 0, 1});
    EXPECT_EQ(Int(date, "getUTCFullYear"), 2012);
    EXPECT_EQ(Int(date, "getUTCMonth"), 11);
    EXPECT_EQ(Int(date, "getUTCDate"), 31);

    // A two-digit year is taken literally: 99 means the year 99, and getYear gives 99 - 1900 =
    // -1801.
    EXPECT_EQ(Int(date, "setYear", {99}), 0);
    EXPECT_EQ(Int(date, "getFullYear"), 99);
    EXPECT_EQ(Int(date, "getYear"), -1801);
    // Month 12 is outside 0 to 11 but is kept as given, without rolling into the next year.
    EXPECT_EQ(Int(date, "setMonth", {12}), 0);
    EXPECT_EQ(Int(date, "getMonth"), 12);
    // Without its argument the setter answers undefined and leaves the day at 1.
    EXPECT_EQ(Call(date, "setDate"), gZinUndefined);
    EXPECT_EQ(Int(date, "getDate"), 1);
    // getTime answers 0 whatever the date is, and setTime accepts a value without changing the
    // fields.
    EXPECT_EQ(Int(date, "getTime"), 0);
    EXPECT_EQ(Int(date, "setTime", {12345}), 0);
    EXPECT_EQ(Int(date, "getDate"), 1);
    EXPECT_EQ(Call(date, "UTC"), gZinUndefined);
    EXPECT_EQ(date->GetMember(nullptr, ZinString("getDay")), nullptr);
    EXPECT_EQ(date->GetMember(date, ZinString("getday")), nullptr);
    // Repeated lookups must return the same native object, not a new one each time.
    EXPECT_EQ(date->GetMember(date, ZinString("getDay")), date->GetMember(date, ZinString("getDay")));
    // Natives of a Date called on anything else answer undefined.
    EXPECT_EQ(ZinCallNative(static_cast<ZinNativeFunction*>(date->GetMember(date, ZinString("getDay")))->mCallback,
                            ZinCreateInteger(1), {}),
              gZinUndefined);

    // The offset's minutes have no sign; the text has.
    ZinDateObject* west = At(-2);
    EXPECT_EQ(Int(west, "getTimezoneOffset"), 120);
    ZinConvertText::ToString(west, text);
    EXPECT_STREQ(text.CStr(), "Wed Jly 4 05:05:00 GMT-0200 2012");
    // Components replace the local fields; the offset stays.
    const int32_t given[7] = {2000, 0, 1, 0, 30, -1, -1};
    gOffset = 2;
    ZinDateObject* made = ZinDate::Construct(given);
    EXPECT_EQ(Int(made, "getUTCFullYear"), 1999);
    EXPECT_EQ(Int(made, "getUTCHours"), 22);
    EXPECT_EQ(Int(made, "getUTCMinutes"), 30);
    EXPECT_EQ(Int(made, "getSeconds"), 0);
}

TEST_F(ZinDateTest, OffsetAcrossMonthEnds) {
    // Local 1 August 01:00 while UTC is 31 July 23:00: +2 hours, not -46.
    gZinHostCallbacks.GetDateTime = [](ZinDateTime* r, int local) {
        *r = local ? ZinDateTime{0, 0, 1, 0, 1, 7, 2012, 0} : ZinDateTime{0, 0, 23, 0, 31, 6, 2012, 0};
    };
    const int32_t none[7] = {-1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(ZinDate::Construct(none)->mOffset, 2);
    // The opposite direction across a year end: 16 - 0 hours less one day is -8, although the
    // local day and month numbers are the larger ones.
    gZinHostCallbacks.GetDateTime = [](ZinDateTime* r, int local) {
        *r = local ? ZinDateTime{0, 0, 16, 0, 31, 11, 2012, 0} : ZinDateTime{0, 0, 0, 0, 1, 0, 2013, 0};
    };
    EXPECT_EQ(ZinDate::Construct(none)->mOffset, -8);

    // A host that derives local time from UTC with a fixed zone: UTC 31 January 23:00 at UTC+13
    // is 1 February locally, UTC 1 March 02:00 at UTC-8 the last day of February.
    struct Row {
        ZinDateTime utc;
        int32_t zone;
    };
    // Static so that the lambda below, which captures nothing, can read the current row.
    static Row row;
    // The second and third rows differ only in the year: going back from 1 March lands on 29
    // February in 2012 and on 28 February in 2013. The last one goes from 31 December 12:30 to 1
    // January 01:30 and so changes the year.
    const Row rows[] = {{{0, 0, 23, 0, 31, 0, 2012, 0}, 13}, {{0, 0, 2, 0, 1, 2, 2012, 0}, -8},
                        {{0, 0, 2, 0, 1, 2, 2013, 0}, -8}, {{0, 30, 12, 0, 31, 11, 2012, 0}, 13}};
    gZinHostCallbacks.GetDateTime = [](ZinDateTime* r, int local) {
        if (local) {
            ZinDate::ShiftHours(&row.utc, r, -row.zone);
        } else {
            *r = row.utc;
        }
    };
    for (const Row& r : rows) {
        // The row must be copied before Construct, which asks the host callback for both times.
        row = r;
        ZinDateObject* date = ZinDate::Construct(none);
        EXPECT_EQ(date->mOffset, r.zone) << r.utc.mDay << "/" << r.utc.mMonth;
        ZinString text;
        ZinConvertText::ToString(date, text);
        EXPECT_NE(std::string(text.CStr()).find(r.zone > 0 ? "GMT+1300" : "GMT-0800"), std::string::npos) << text.CStr();
    }
}

// Each row of the script's output holds the same moment twice, seven local fields followed by
// seven UTC fields. One Date is set through the local setters and read in UTC, a second one the
// other way round, so both directions of the shift are checked.
TEST_F(ZinDateTest, SettersAgainstPythonInFixedZones) {
    for (int32_t offset : {2, -8}) {
        SCOPED_TRACE(offset);
        const QZTest::CommandResult table = QZTest::RunCommand(
            {QZTest::Python(), QZTest::ToolPath("zin_dates.py"), "zones", std::to_string(offset + 100), "200",
             std::to_string(offset)});
        ASSERT_EQ(table.mExitCode, 0);
        std::istringstream rows(table.mOutput);
        int32_t l[7], u[7];
        int cases = 0;
        while (rows >> l[0] >> l[1] >> l[2] >> l[3] >> l[4] >> l[5] >> l[6] >> u[0] >> u[1] >> u[2] >> u[3] >> u[4] >> u[5] >>
               u[6]) {
            ++cases;
            ZinDateObject* date = At(offset);
            // Year, month and day go in together, before the time, so no mixture of the old day
            // and the new month arises in between.
            Int(date, "setFullYear", {l[0], l[1], l[2]});
            Int(date, "setHours", {l[3]});
            Int(date, "setMinutes", {l[4]});
            Int(date, "setSeconds", {l[5]});
            Int(date, "setMilliseconds", {l[6]});
            const int32_t utc[7] = {Int(date, "getUTCFullYear"), Int(date, "getUTCMonth"),   Int(date, "getUTCDate"),
                                    Int(date, "getUTCHours"),    Int(date, "getUTCMinutes"), Int(date, "getUTCSeconds"),
                                    Int(date, "getUTCMilliseconds")};
            EXPECT_EQ(std::vector<int32_t>(utc, utc + 7), std::vector<int32_t>(u, u + 7)) << "local " << l[0] << "-" << l[1]
                                                                                            << "-" << l[2] << " " << l[3];
            ZinDateObject* back = At(offset);
            Int(back, "setUTCFullYear", {u[0], u[1], u[2]});
            Int(back, "setUTCHours", {u[3]});
            Int(back, "setUTCMinutes", {u[4]});
            Int(back, "setUTCSeconds", {u[5]});
            Int(back, "setUTCMilliseconds", {u[6]});
            const int32_t local[7] = {Int(back, "getFullYear"), Int(back, "getMonth"),   Int(back, "getDate"),
                                      Int(back, "getHours"),    Int(back, "getMinutes"), Int(back, "getSeconds"),
                                      Int(back, "getMilliseconds")};
            EXPECT_EQ(std::vector<int32_t>(local, local + 7), std::vector<int32_t>(l, l + 7));
            // Two Dates and many integers are made per row; draining here keeps them from piling
            // up. The test holds no reference to either Date, so they must not be used after this.
            ZinDrainPendingReleases();
        }
        // The loop ends quietly on empty or malformed output, so the count makes sure that all 200
        // rows were compared.
        EXPECT_EQ(cases, 200);
    }
}

TEST_F(ZinDateTest, DayOfWeekAgainstPython) {
    // Weekdays count from Sunday as 0 and months from January as 0: 1 January 2000 was a Saturday,
    // 6. A month outside the range gives -1.
    EXPECT_EQ(ZinDate::DayOfWeek(2000, 0, 1), 6);
    EXPECT_EQ(ZinDate::DayOfWeek(2012, 1, 29), 3);
    EXPECT_EQ(ZinDate::DayOfWeek(2012, -3, 1), -1);
    // The output has one digit per day, from 1 January 1600 to 31 December 2400, so the index i
    // moves on by one with each day of the loops below.
    const QZTest::CommandResult days =
        QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("zin_dates.py"), "weekdays", "1600", "2400"});
    ASSERT_EQ(days.mExitCode, 0);
    size_t i = 0;
    int mismatches = 0;
    for (int32_t year = 1600; year <= 2400; ++year) {
        for (int32_t month = 0; month < 12; ++month) {
            for (int32_t day = 1; day <= ZinDate::MonthLength(month, year); ++day, ++i) {
                ASSERT_LT(i, days.mOutput.size());
                // Every mismatch is counted, but only the first four are printed, so one
                // systematic error does not flood the log.
                if (ZinDate::DayOfWeek(year, month, day) != days.mOutput[i] - '0' && ++mismatches < 5) {
                    ADD_FAILURE() << year << "-" << month + 1 << "-" << day;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // After the last day the index must stand on the newline. A wrong MonthLength would leave it
    // somewhere else, even if the digits happened to match.
    EXPECT_EQ(days.mOutput[i], '\n');
}

}  // namespace
