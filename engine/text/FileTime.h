#pragma once

#include "engine/text/DatePattern.h"

#include <chrono>
#include <cstdint>

namespace platform {

// 100-nanosecond ticks since 1601-01-01 UTC, in two halves; a zero high half means "not
// recorded".
struct FileTime {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
};

// The stamps' unit and epoch.
using FileTicks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
inline constexpr std::chrono::sys_days kFileTimeEpoch =
    std::chrono::year{1601} / std::chrono::January / 1;

// The stamp of a moment given as seconds and nanoseconds since 1970 UTC; a zero stamp for a
// moment before 1601.
FileTime FileTimeFromUnix(std::int64_t unixSeconds, std::int64_t nanoseconds);

// Turns a stamp into local calendar parts the way the enumerator does: the offset from UTC in
// force now is applied as one bias, whatever the offset was at the stamped moment. A stamp
// outside the calendar gives 1899-12-30 00:00:00.
CalendarParts ConvertFileTime(FileTime stamp);
// The same with the moment taken as now.
CalendarParts ConvertFileTime(FileTime stamp, std::chrono::system_clock::time_point now);

// The OLE Automation date of a day (days since 1899-12-30), and of a time of day.
double OleDate(int year, int month, int day);
double OleTime(int hour, int minute, int second);

} // namespace platform
