/*
 * Gives the script Date its members, its text form and its construction from the host clock.
 * GetMember turns a name into an id and answers a native whose callback carries that id as a
 * template argument; Member then switches on it, so the keyword table, the callback array and the
 * switch must agree on the numbering. A setter writes the local or the UTC record and has the
 * other recomputed from it by the stored hour offset, which Construct works out once.
 */
#include "zin/vm/ZinDateObject.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinKeywords.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinRuntime.h"

namespace {

constexpr int32_t kMemberCount = 37;
constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jly", "Aug", "Sep", "Oct", "Nov", "Dec"};

ZinNativeFunction* gNatives[kMemberCount] = {};

bool IsLeap(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The % operator keeps the sign of its left side: -3 % 7 is -3, which this turns into 4.
int32_t Mod7(int32_t x) { return ((x % 7) + 7) % 7; }

enum Field { kSeconds, kMinutes, kHours, kDay, kMonth, kYear, kMilliseconds };

int32_t& FieldOf(ZinDateTime& t, Field f) {
    switch (f) {
    case kSeconds: return t.mSeconds;
    case kMinutes: return t.mMinutes;
    case kHours: return t.mHours;
    case kDay: return t.mDay;
    case kMonth: return t.mMonth;
    case kYear: return t.mYear;
    default: return t.mMilliseconds;
    }
}

// The const_cast only lets getters share FieldOf with the setters; nothing is written through it.
ZinValue* Get(const ZinDateTime& t, Field f) { return ZinIntegerAnswer(FieldOf(const_cast<ZinDateTime&>(t), f)); }

// A setter: the first argument (or year, month, day) into the record; then the other record.
ZinValue* Set(ZinDateObject* date, bool utc, Field f, int32_t argumentCount) {
    if (argumentCount < 1) return gZinUndefined;
    ZinDateTime& t = utc ? date->mUtc : date->mLocal;
    // Stored as given, without a range check, which is why ToString tests the month before it
    // indexes kMonths.
    FieldOf(t, f) = ZinToInteger(ZinGetArgument(0));
    if (f == kYear) {
        if (argumentCount >= 2) t.mMonth = ZinToInteger(ZinGetArgument(1));
        if (argumentCount >= 3) t.mDay = ZinToInteger(ZinGetArgument(2));
    }
    // The record just written has to be the source; the opposite call would overwrite the new
    // value with the old moment.
    if (utc) {
        date->UtcChanged();
    } else {
        date->LocalChanged();
    }
    return ZinIntegerAnswer(0);
}

ZinValue* Member(int32_t id, ZinValue* self, int32_t n) {
    // Checked before the cast, because a script can call a Date method on some other object.
    if (!self || !self->IsLiveType(kZinTypeDate)) return gZinUndefined;
    auto* date = static_cast<ZinDateObject*>(self);
    const ZinDateTime& l = date->mLocal;
    const ZinDateTime& u = date->mUtc;
    switch (id) {
    case 1: return Get(l, kDay);
    case 2: return ZinIntegerAnswer(ZinDate::DayOfWeek(l.mYear, l.mMonth, l.mDay));
    case 3: return Get(l, kYear);
    case 4: return Get(l, kHours);
    case 5: return Get(l, kMilliseconds);
    case 6: return Get(l, kMinutes);
    case 7: return Get(l, kMonth);
    case 8: return Get(l, kSeconds);
    case 9: return ZinIntegerAnswer(0);
    case 10: return ZinIntegerAnswer(std::abs(date->mOffset) * 60);  // minutes, without sign
    case 11: return Get(u, kDay);
    case 12: return ZinIntegerAnswer(ZinDate::DayOfWeek(u.mYear, u.mMonth, u.mDay));
    case 13: return Get(u, kYear);
    case 14: return Get(u, kHours);
    case 15: return Get(u, kMilliseconds);
    case 16: return Get(u, kMinutes);
    case 17: return Get(u, kMonth);
    case 18: return Get(u, kSeconds);
    case 19: return ZinIntegerAnswer(l.mYear - 1900);
    case 20: return Set(date, false, kDay, n);
    case 21: return Set(date, false, kYear, n);
    case 22: return Set(date, false, kHours, n);
    case 23: return Set(date, false, kMilliseconds, n);
    case 24: return Set(date, false, kMinutes, n);
    case 25: return Set(date, false, kMonth, n);
    case 26: return Set(date, false, kSeconds, n);
    case 27: return ZinIntegerAnswer(0);
    case 28: return Set(date, true, kDay, n);
    case 29: return Set(date, true, kYear, n);
    case 30: return Set(date, true, kHours, n);
    case 31: return Set(date, true, kMilliseconds, n);
    case 32: return Set(date, true, kMinutes, n);
    case 33: return Set(date, true, kMonth, n);
    case 34: return Set(date, true, kSeconds, n);
    // Passing a count of 1 keeps further arguments away from the month and day, unlike case 21.
    case 35: return n < 1 ? gZinUndefined : Set(date, false, kYear, 1);  // the year as given, no 1900 added
    case 36: {
        ZinString text;
        ZinDate::ToString(date, text);
        return ZinStringAnswer(text);
    }
    default: return gZinUndefined;
    }
}

template <int Id>
ZinValue* MemberNative(ZinValue* self, int32_t n) {
    return Member(Id, self, n);
}

template <int... Ids>
constexpr std::array<ZinNativeCallback, sizeof...(Ids)> MakeCallbacks(std::integer_sequence<int, Ids...>) {
    // Index 0 holds the callback for id 1, hence the + 1 here and the id - 1 in GetMember.
    return {&MemberNative<Ids + 1>...};
}

}  // namespace

ZinValue* ZinDateObject::GetMember(ZinValue* receiver, const ZinString& name) {
    if (!receiver) return nullptr;
    const int32_t id = ZinKeywordId(ZinLookupDateMember(name.CStr(), name.Length()));
    if (id < 1 || id > kMemberCount) return nullptr;
    if (id == 37) return ZinCachedNative(&gNatives[id - 1], &ZinNativeReturnUndefined);  // UTC
    static constexpr auto kCallbacks = MakeCallbacks(std::make_integer_sequence<int, kMemberCount>{});
    return ZinCachedNative(&gNatives[id - 1], kCallbacks[size_t(id - 1)]);
}

void ZinReleaseDateNatives() { ZinReleaseCachedNatives(gNatives, kMemberCount); }

// Uses the doomsday rule: within a year certain dates, such as 4 April, 6 June and 11 July, share
// one weekday, and the day is counted from the one in its month. For 4 July 2012 the anchor is 2
// and y is 12, so that weekday is (12 + 2 + 3) mod 7 = 3; the 4th lies a week before the 11th, so
// the answer is 3, Wednesday.
int32_t ZinDate::DayOfWeek(int32_t year, int32_t month, int32_t day) {
    static constexpr int32_t kAnchors[5] = {3, 2, 0, 5, 0};
    static constexpr int32_t kDoomsdays[12] = {31, 28, 7, 4, 9, 6, 11, 8, 5, 10, 7, 12};
    const int32_t century = year / 100;
    // Gregorian weekdays repeat every four centuries, so the distance from the 1900s is taken
    // modulo 4: 2012 gives 1 and the anchor 2, Tuesday.
    int32_t k = std::abs(century - 19) & 3;
    if (year < 1900) k = 4 - k;
    const int32_t anchor = kAnchors[k];
    const int32_t y = year - 100 * century;
    int32_t doomsday = 0;
    if (month >= 0 && month <= 11) {
        // The shared dates of January and February are counted back from the end of February, so a
        // leap year moves them one day later, to 32 (the 4th) and 29.
        doomsday = kDoomsdays[month] + (month <= 1 && IsLeap(year) ? 1 : 0);
    } else {
        doomsday = month + 1;
        if (doomsday < 0) return -1;
    }
    // Moves an earlier day on by whole weeks until it is past the doomsday: 4 against 11 becomes
    // 11 + 7 - 0 = 18, the same weekday.
    if (day < doomsday) day = doomsday + 7 - Mod7(doomsday - day);
    return Mod7(Mod7(y + anchor + y / 4) + Mod7(day - doomsday));
}

void ZinDate::ToString(const ZinDateObject* date, ZinString& out) {
    const ZinDateTime& l = date->mLocal;
    const int32_t weekday = DayOfWeek(l.mYear, l.mMonth, l.mDay);
    char text[128];
    // The sign is printed apart from the absolute offset, so -5 becomes "-0500". A weekday or
    // month outside its table prints as nothing.
    std::snprintf(text, sizeof(text), "%s %s %d %02d:%02d:%02d GMT%c%02d00 %d",
                  weekday >= 0 && weekday < 7 ? kWeekdays[weekday] : "", l.mMonth >= 0 && l.mMonth < 12 ? kMonths[l.mMonth] : "",
                  int(l.mDay), int(l.mHours), int(l.mMinutes), int(l.mSeconds), date->mOffset >= 0 ? '+' : '-',
                  std::abs(date->mOffset), int(l.mYear));
    out.AssignCString(text);
}

ZinDateObject* ZinDate::Construct(const int32_t components[7]) {
    void* memory = gZinObjectPool ? gZinObjectPool->AllocObject(sizeof(ZinDateObject)) : nullptr;
    if (!memory) return nullptr;
    ZinDateObject* date = ZinConstructAt<ZinDateObject>(memory);
    if (gZinHostCallbacks.GetDateTime) {
        gZinHostCallbacks.GetDateTime(&date->mLocal, 1);
        gZinHostCallbacks.GetDateTime(&date->mUtc, 0);
    }
    const ZinDateTime& l = date->mLocal;
    const ZinDateTime& u = date->mUtc;
    // The real difference: the calendar days compare whole, so a local 1st after a UTC 31st is the
    // day after.
    const int64_t localDay = (int64_t(l.mYear) * 12 + l.mMonth) * 31 + l.mDay;
    // No month is longer than 31 days, so these numbers put dates in the right order although they
    // are not day counts; only the order is used.
    const int64_t utcDay = (int64_t(u.mYear) * 12 + u.mMonth) * 31 + u.mDay;
    // Local 01:00 on 1 February against UTC 23:00 on 31 January gives 1 - 23 + 24 = 2. This has to
    // precede the component writes, after which the two records no longer describe the same
    // moment.
    date->mOffset = l.mHours - u.mHours + (localDay > utcDay ? 24 : localDay < utcDay ? -24 : 0);
    int32_t* fields[7] = {&date->mLocal.mYear,    &date->mLocal.mMonth,   &date->mLocal.mDay,
                          &date->mLocal.mHours,   &date->mLocal.mMinutes, &date->mLocal.mSeconds,
                          &date->mLocal.mMilliseconds};
    for (int i = 0; components && i < 7; ++i) {
        if (components[i] != -1) *fields[i] = components[i];
    }
    // The components went into the local record only, so UTC is derived again from it.
    date->LocalChanged();
    return date;
}
