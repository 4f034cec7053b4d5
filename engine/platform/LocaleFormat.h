#pragma once

#include <cstdint>
#include <string>

// Numbers and dates as the user's locale writes them: the decimal separator of LC_NUMERIC, and
// the date and time patterns the desktop's programs use for the LC_TIME locale.
namespace platform {

// At least one integer digit, exactly two decimals, the locale's decimal separator, no grouping;
// halves round away from zero.
std::string FormatFixed(double value);

// The default date-to-text conversion: the LC_TIME locale's short date, a blank and its medium
// time, as the common locale data (CLDR, through ICU) gives them; the date alone when the time is
// exactly midnight. The C and POSIX locales take the data's root forms ("2026-12-22 06:10:24").
// The moment is seconds since 1970 UTC, shown in the local time of the zone TZ names at the call
// (the system's zone when TZ is unset), as the C library's localtime reads it.
std::string FormatDefaultDateTime(std::int64_t unixSeconds);

// Whether FormatDefaultDateTime writes the LC_TIME locale's patterns itself (fast), rather than
// calling ICU for every date: false for patterns with names, other calendars or other digits.
bool FormatsDatesItself();

} // namespace platform
