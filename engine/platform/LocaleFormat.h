#pragma once

#include <cstdint>
#include <string>

// Numbers and dates as the user's locale writes them (the C library's LC_NUMERIC and LC_TIME,
// as the environment sets them).
namespace platform {

// At least one integer digit, exactly two decimals, the locale's decimal separator, no grouping;
// halves round away from zero.
std::string FormatFixed(double value);

// The default date-to-text conversion: the locale's short date, a blank and its long time; the
// date alone when the time is exactly midnight. The moment is seconds since 1970 UTC, shown in
// local time.
std::string FormatDefaultDateTime(std::int64_t unixSeconds);

} // namespace platform
