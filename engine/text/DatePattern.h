#pragma once

#include <string>
#include <string_view>

namespace platform {

// A calendar moment split into its parts.
struct CalendarParts {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Renders a moment with a date pattern:
//   d dd ddd dddd   day, two-digit day, short and long weekday name
//   m mm mmm mmmm   month, two-digit month, short and long month name (minutes right after h/hh)
//   yy yyyy y       two- and four-digit year, day of the year
//   h hh            hour (on the 12-hour clock when the pattern holds AM/PM, am/pm, A/P or a/p)
//   n nn s ss       minutes and seconds
//   AM/PM am/pm A/P a/p   the marker in the pattern's own letters; AMPM the locale's marker
//   w ww q          weekday (Sunday 1), week of the year (the week holding 1 January is 1), quarter
//   / :             the locale's date and time separators
//   "text" \c       literal text
// Letters of the tokens may be of either case; anything else is copied as it is.
std::string FormatDatePattern(const CalendarParts& parts, std::string_view pattern);

// The locale's date and time separators (LC_TIME), read from its short date and time formats;
// "/" and ":" when those do not have a one-character separator.
std::string LocaleDateSeparator();
std::string LocaleTimeSeparator();

} // namespace platform
