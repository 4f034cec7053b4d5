#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Numbers and dates as the user's locale writes them: the decimal separator of LC_NUMERIC, and
// the date and time patterns the desktop's programs use for the LC_TIME locale.
namespace platform {

// At least one integer digit, exactly two decimals, the locale's decimal separator, no grouping;
// halves round away from zero.
std::string FormatFixed(double value);
// The same with a separator given, appended to out.
void AppendFixed(std::string& out, double value, std::string_view separator);
// The separator FormatFixed writes now.
std::string DecimalSeparator();

// The default date-to-text conversion: the LC_TIME locale's short date, a blank and its medium
// time, as the common locale data (CLDR, through ICU) gives them; the date alone when the time is
// exactly midnight. The C and POSIX locales take the data's root forms ("2026-12-22 06:10:24").
// The moment is seconds since 1970 UTC, shown in the local time of the zone TZ names at the call
// (the system's zone when TZ is unset), as the C library's localtime reads it; the system's zone
// file is looked at once a second at most. Times before year 1 are written on the proleptic
// Gregorian calendar with the astronomical year (0 is 1 BC, -1 is 2 BC) in the year's field,
// whole and with its sign ("-1199-02-15 14:13:20"), so that the texts keep the order of the times.
std::string FormatDefaultDateTime(std::int64_t unixSeconds);

// The dates of many files as FormatDefaultDateTime writes them when this is made. Local() turns a
// moment into local time in the zone in force at the construction (call it then, as the files
// come); AppendText() makes the text of a local time when it is wanted, in the LC_TIME locale in
// force at the construction, whatever the locale or zone are by then. For one thread.
class DateTexts {
public:
    DateTexts();
    ~DateTexts();
    DateTexts(const DateTexts&) = delete;
    DateTexts& operator=(const DateTexts&) = delete;

    // A local time the C library could not give: its text is empty.
    static constexpr std::int64_t kNoTime = INT64_MIN;
    std::int64_t Local(std::int64_t unixSeconds);
    void AppendText(std::int64_t localSeconds, std::string& out) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// Whether FormatDefaultDateTime writes the LC_TIME locale's patterns itself (fast), rather than
// calling ICU for every date: false for patterns with names, other calendars or other digits.
bool FormatsDatesItself();

// For tests: the monotonic clock (nanoseconds) that paces the looks at the system's zone file
// (nullptr: the real one), how many looks were taken so far, and a switch that leaves every date
// to ICU as for a locale whose patterns are not written here.
namespace hooks {
void SetZoneCheckClock(std::int64_t (*now)());
std::uint64_t ZoneFileChecks();
void LeaveDatesToIcu(bool icuOnly);
} // namespace hooks

} // namespace platform
