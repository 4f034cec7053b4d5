/*
 * Turns Unix moments into 100-nanosecond stamps and stamps into local calendar parts, and counts
 * days and fractions of a day for OLE dates. The two-argument ConvertFileTime does the whole
 * conversion, with the UTC offset in force at the moment passed as now; the one-argument form
 * reads the clock for it.
 */
#include "engine/text/FileTime.h"

#include "engine/text/CivilDate.h"

#include <ctime>

namespace platform {

using namespace std::chrono;

namespace {

constexpr CalendarParts kZeroDate{1899, 12, 30, 0, 0, 0};

// The offset is in seconds east of UTC, 3600 for UTC+1; a moment that localtime_r cannot convert
// gets no offset.
seconds LocalBias(system_clock::time_point moment) {
    const std::time_t time = system_clock::to_time_t(moment);
    std::tm local{};
    return seconds{localtime_r(&time, &local) != nullptr ? local.tm_gmtoff : 0};
}

} // namespace

FileTime FileTimeFromUnix(std::int64_t unixSeconds, std::int64_t nanoseconds) {
    const seconds sinceEpoch = sys_seconds{seconds{unixSeconds}} - kFileTimeEpoch;
    if (sinceEpoch < 0s) {
        return {};
    }
    // Unsigned: a moment too far ahead for a stamp wraps instead of overflowing.
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(sinceEpoch.count()) * FileTicks::period::den +
        static_cast<std::uint64_t>(nanoseconds / 100);
    return {static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
}

CalendarParts ConvertFileTime(FileTime stamp, system_clock::time_point now) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(stamp.high) << 32) | stamp.low;
    // FILETIME values from the top bit on are not dates, as the system's conversion says.
    if (ticks >= (1ull << 63)) {
        return kZeroDate;
    }
    // The bias goes in before the range check: a zero stamp gives 1601-01-01 01:00:00 at UTC+1,
    // but kZeroDate at UTC-1.
    const seconds sinceEpoch =
        floor<seconds>(FileTicks{static_cast<std::int64_t>(ticks)}) + LocalBias(now);
    if (sinceEpoch < 0s) {
        return kZeroDate;
    }
    const sys_seconds moment = kFileTimeEpoch + sinceEpoch;
    const sys_days day = floor<days>(moment);
    const CivilDate date = CivilFromDays(day.time_since_epoch().count());
    // floor made day the midnight at or before moment, so the remainder is under 24 hours and
    // never negative.
    const hh_mm_ss<seconds> time{moment - day};
    return CalendarParts{static_cast<int>(date.year),
                         date.month,
                         date.day,
                         static_cast<int>(time.hours().count()),
                         static_cast<int>(time.minutes().count()),
                         static_cast<int>(time.seconds().count())};
}

CalendarParts ConvertFileTime(FileTime stamp) {
    return ConvertFileTime(stamp, system_clock::now());
}

double OleDate(int year, int month, int day) {
    // Day 0 is the day of kZeroDate: 1900-01-01 gives 2, and days before 1899-12-30 are negative.
    constexpr sys_days kOleEpoch = std::chrono::year{1899} / December / 30;
    const sys_days date = std::chrono::year{year} / month / day;
    return static_cast<double>((date - kOleEpoch).count());
}

// A fraction of a day, to add to OleDate's whole days: 18:00:00 gives 64800 / 86400 = 0.75.
double OleTime(int hour, int minute, int second) {
    return (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

} // namespace platform
