#pragma once
// The script Date (type 21): a broken-down local time, the same moment in UTC and the whole-hour
// offset between them. Members read and write the fields; a setter recomputes the other record by
// the hour shift, with no other normalisation.

#include <cstdint>

#include "zin/vm/ZinObject.h"
#include "zin/vm/ZinUtilities.h"

struct ZinDateObject final : ZinScriptObject {
    ZinDateObject() : ZinScriptObject(kZinTypeDate, 8) {}
    // The Date members' natives; nothing without a receiver or for other names.
    ZinValue* GetMember(ZinValue* receiver, const ZinString& name) override;
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }
    // UTC from local (moved back by the offset), and local from UTC.
    void LocalChanged() { ZinDate::ShiftHours(&mLocal, &mUtc, mOffset); }
    void UtcChanged() { ZinDate::ShiftHours(&mUtc, &mLocal, -mOffset); }

    ZinDateTime mLocal{};
    ZinDateTime mUtc{};
    int32_t mOffset = 0;  // local hours minus UTC hours
};

namespace ZinDate {
// 0 Sunday .. 6 Saturday for a Gregorian (year, month 0-11, day); -1 for a month that has none.
int32_t DayOfWeek(int32_t year, int32_t month, int32_t day);
// "Wed Jly 4 09:05:00 GMT+0200 2012" from the local record.
void ToString(const ZinDateObject* date, ZinString& out);
// A Date at the host's current time (slot 43) with the given components (year, month, day, hours,
// minutes, seconds, milliseconds; -1 for none) over the local record; null without memory.
ZinDateObject* Construct(const int32_t components[7]);
}  // namespace ZinDate

// Releases the Date members' shared natives (part of ZinReleaseGlobalCaches).
void ZinReleaseDateNatives();
