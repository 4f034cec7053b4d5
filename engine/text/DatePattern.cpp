/*
 * Writes a calendar moment as text by walking a pattern once from left to right. The weekday, day
 * of the year and 12-hour value are worked out before the walk; each turn then tries quotes,
 * escapes, separators and clock markers before the letter runs, and moves the index past what it
 * used. Names, locale markers and separators come from nl_langinfo, so the text follows the
 * process's LC_TIME locale. A flag carried between turns tells whether an m means minutes or the
 * month.
 */
#include "engine/text/DatePattern.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <langinfo.h>

namespace platform {
namespace {

// The text between the first two conversions of a strftime format, when it is one ASCII
// punctuation character or a blank.
std::string SeparatorOf(const char* format, char recursiveDate, const char* fallback) {
    const std::string_view text = format != nullptr ? format : "";
    std::size_t pos = text.find('%');
    if (pos == std::string_view::npos || pos + 1 >= text.size()) {
        return fallback;
    }
    ++pos;
    // Flags and the E and O modifiers may stand before the conversion letter: "%-d.%m" is read as
    // d followed by ".".
    while (pos < text.size() && std::strchr("-_0^#EO", text[pos]) != nullptr) {
        ++pos;
    }
    if (pos >= text.size()) {
        return fallback;
    }
    const char conversion = text[pos];
    if (conversion == recursiveDate) { // %D is %m/%d/%y; %T, %R and %r use ":"
        return recursiveDate == 'D' ? "/" : ":";
    }
    if (conversion == 'F') {
        return "-";
    }
    const std::size_t end = text.find('%', pos + 1);
    const std::string_view between = text.substr(pos + 1, end - pos - 1);
    // This counts bytes: "%d. %m." has two between its conversions and takes the fallback, as a
    // multibyte sign does.
    if (between.size() == 1 &&
        (std::ispunct(static_cast<unsigned char>(between[0])) || between[0] == ' ')) {
        return std::string(between);
    }
    return fallback;
}

// The width is a minimum filled with zeros: 7 at width 2 gives "07", and 2024 at width 1 stays
// whole.
void AppendNumber(std::string& out, long long value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*lld", width, value);
    out += text;
}

std::string LangInfo(nl_item item) {
    const char* text = nl_langinfo(item);
    return text != nullptr ? text : "";
}

// Needs pos within text, or the unsigned subtraction wraps, and word in lower case, since the text
// alone is folded.
bool StartsWithNoCase(std::string_view text, std::size_t pos, std::string_view word) {
    if (text.size() - pos < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[pos + i])) != word[i]) {
            return false;
        }
    }
    return true;
}

std::size_t RunLength(std::string_view text, std::size_t pos, char letter) {
    std::size_t n = 0;
    while (pos + n < text.size() &&
           std::tolower(static_cast<unsigned char>(text[pos + n])) == letter) {
        ++n;
    }
    return n;
}

bool HasClockMarker(std::string_view pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (StartsWithNoCase(pattern, i, "am/pm") || StartsWithNoCase(pattern, i, "a/p") ||
            StartsWithNoCase(pattern, i, "ampm")) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string LocaleDateSeparator() {
    return SeparatorOf(nl_langinfo(D_FMT), 'D', "/");
}

std::string LocaleTimeSeparator() {
    const char* format = nl_langinfo(T_FMT);
    const std::string_view text = format != nullptr ? format : "";
    if (text.starts_with("%T") || text.starts_with("%R") || text.starts_with("%r")) {
        return ":";
    }
    // '\0' matches no conversion in a C string, which turns the recursive branch off: "%H.%M"
    // gives ".".
    return SeparatorOf(format, '\0', ":");
}

std::string FormatDatePattern(const CalendarParts& parts, std::string_view pattern) {
    // Asked of the whole pattern first, because in "h:nn AM/PM" the hour is written before the
    // walk reaches the marker.
    const bool twelveHour = HasClockMarker(pattern);
    // Weekdays count from Sunday as 0.
    const std::chrono::year year{parts.year};
    const std::chrono::sys_days date = year / parts.month / parts.day;
    const std::chrono::sys_days newYear = year / std::chrono::January / 1;
    const int weekday = static_cast<int>(std::chrono::weekday{date}.c_encoding());
    const int yearDay = static_cast<int>((date - newYear).count()) + 1;
    const int firstWeekday = static_cast<int>(std::chrono::weekday{newYear}.c_encoding());
    const int hour12 = parts.hour % 12 == 0 ? 12 : parts.hour % 12;
    const bool morning = parts.hour < 12;

    std::string out;
    std::string dateSeparator;
    std::string timeSeparator;
    bool afterHour = false; // "m" right after an hour means minutes
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == '"') {
            // A quote that is never closed takes the rest of the pattern as literal text.
            const std::size_t end = pattern.find('"', i + 1);
            const std::size_t stop = end == std::string_view::npos ? pattern.size() : end;
            out.append(pattern.substr(i + 1, stop - i - 1));
            i = end == std::string_view::npos ? pattern.size() : end + 1;
            continue;
        }
        // A backslash at the very end has nothing to escape and is copied by the default case.
        if (c == '\\' && i + 1 < pattern.size()) {
            out += pattern[i + 1];
            i += 2;
            continue;
        }
        if (c == '/' || c == ':') {
            // The locale's date or time separator, asked once.
            std::string& separator = c == '/' ? dateSeparator : timeSeparator;
            // Neither function returns an empty string, so empty means not asked yet. afterHour is
            // left alone here, which is why the mm in "h:mm" is minutes.
            if (separator.empty()) {
                separator = c == '/' ? LocaleDateSeparator() : LocaleTimeSeparator();
            }
            out += separator;
            ++i;
            continue;
        }
        // The markers must be tried before the letter runs, or the first m in "am/pm" would be
        // written as a number. Offset 3 is where "pm" starts.
        if (StartsWithNoCase(pattern, i, "am/pm")) {
            out.append(pattern.substr(morning ? i : i + 3, 2));
            i += 5;
            continue;
        }
        if (StartsWithNoCase(pattern, i, "a/p")) {
            out += pattern[morning ? i : i + 2];
            i += 3;
            continue;
        }
        if (StartsWithNoCase(pattern, i, "ampm")) {
            out += LangInfo(morning ? AM_STR : PM_STR);
            i += 4;
            continue;
        }
        // A run longer than its longest token is used up in pieces: "ddddd" writes the long
        // weekday name, and the next turn writes the day number.
        const std::size_t run = RunLength(pattern, i, lower);
        switch (lower) {
        case 'd':
            if (run >= 4) {
                out += LangInfo(static_cast<nl_item>(DAY_1 + weekday));
                i += 4;
            } else if (run == 3) {
                out += LangInfo(static_cast<nl_item>(ABDAY_1 + weekday));
                i += 3;
            } else {
                AppendNumber(out, parts.day, static_cast<int>(run));
                i += run;
            }
            afterHour = false;
            continue;
        case 'm':
            if (afterHour && run <= 2) {
                AppendNumber(out, parts.minute, static_cast<int>(run));
                i += run;
            } else if (run >= 3) {
                // A month outside 1 to 12 writes no name; the sum below would otherwise pick an
                // unrelated locale item.
                const bool valid = parts.month >= 1 && parts.month <= 12;
                const nl_item first = run >= 4 ? MON_1 : ABMON_1;
                out += valid ? LangInfo(static_cast<nl_item>(first + parts.month - 1)) : "";
                i += run >= 4 ? 4 : 3;
            } else {
                AppendNumber(out, parts.month, static_cast<int>(run));
                i += run;
            }
            afterHour = false;
            continue;
        case 'y':
            // Three letters split into yy and y: 1 March 2024 gives "24" and then "61".
            if (run >= 4) {
                AppendNumber(out, parts.year, 4);
                i += 4;
            } else if (run >= 2) {
                // Adding 100 before the second remainder keeps negative years in 0 to 99: -5 gives
                // 95.
                AppendNumber(out, ((parts.year % 100) + 100) % 100, 2);
                i += 2;
            } else {
                AppendNumber(out, yearDay, 1);
                i += 1;
            }
            afterHour = false;
            continue;
        case 'h': {
            const std::size_t width = run >= 2 ? 2 : 1;
            AppendNumber(out, twelveHour ? hour12 : parts.hour, static_cast<int>(width));
            i += width;
            afterHour = true;
            continue;
        }
        case 'n':
        case 's': {
            const std::size_t width = run >= 2 ? 2 : 1;
            AppendNumber(out, lower == 'n' ? parts.minute : parts.second, static_cast<int>(width));
            i += width;
            afterHour = false;
            continue;
        }
        case 'w':
            if (run >= 2) { // weeks begin on Sunday, and week 1 holds 1 January
                // firstWeekday lines the count up with Sundays: 2024 began on a Monday (1), so 6
                // January gives (5 + 1) / 7 + 1 = 1 and 7 January gives 2.
                AppendNumber(out, (yearDay - 1 + firstWeekday) / 7 + 1, 1);
                i += 2;
            } else {
                AppendNumber(out, weekday + 1, 1);
                i += 1;
            }
            afterHour = false;
            continue;
        case 'q':
            AppendNumber(out, (parts.month - 1) / 3 + 1, 1);
            i += 1;
            afterHour = false;
            continue;
        // Written from c, so its case is kept, and afterHour stays set: the mm in "h-mm" is still
        // minutes.
        default:
            out += c;
            ++i;
            continue;
        }
    }
    return out;
}

} // namespace platform
