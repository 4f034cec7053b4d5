/*
 * Checks date pattern rendering, OLE day numbers, file time conversion and civil calendar
 * arithmetic against results worked out beforehand or taken from std::chrono. The pattern tests
 * pass hand-filled CalendarParts straight to the formatter, while the file time tests turn Unix
 * seconds into a stamp and convert that stamp back to calendar parts. Locale and time zone are
 * ambient state, so tests that depend on the separator or compare converted hours hold a scoped
 * setting while they convert.
 */
#include "TestSupport.h"

#include "engine/text/CivilDate.h"
#include "engine/text/DatePattern.h"
#include "engine/text/FileTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace {

using namespace std::chrono_literals;
using platform::CalendarParts;
using platform::FormatDatePattern;

struct PatternCase {
    const char* pattern;
    const char* text;
};

// Holds no state of its own; it only gives TEST_P a suite name and its parameter type.
class DatePatterns : public testing::TestWithParam<PatternCase> {};

// Thursday 13 April 2000, 14:05:09, in the C locale.
TEST_P(DatePatterns, Render) {
    // The six values all differ, so a token that reads the wrong field changes the text; the
    // one-digit month, minute and second show which tokens pad.
    const CalendarParts parts{2000, 4, 13, 14, 5, 9};
    EXPECT_EQ(FormatDatePattern(parts, GetParam().pattern), GetParam().text) << GetParam().pattern;
}

// An m right after an hour token means minutes, so "h:m:s" gives 14:5:9, but elsewhere it means
// the month. An AM/PM marker turns the hour to the 12-hour clock even when it comes last (14
// becomes 2), and the marker keeps the case it is written in. In "w ww q y" Thursday is 5, counted
// from Sunday as 1, and 13 April is day 31 + 29 + 31 + 13 = 104. Quoted text and a character after
// a backslash are copied, and an unclosed quote runs to the end.
INSTANTIATE_TEST_SUITE_P(
    Tokens, DatePatterns,
    testing::Values(PatternCase{"m/d/yy h:nn:ss AM/PM", "4/13/00 2:05:09 PM"},
                    PatternCase{"mm/dd/yyyy hh:nn:ss", "04/13/2000 14:05:09"},
                    PatternCase{"ddd dddd mmm mmmm", "Thu Thursday Apr April"},
                    PatternCase{"h:m:s", "14:5:9"}, PatternCase{"hh:mm", "14:05"},
                    PatternCase{"am/pm a/p A/P AMPM", "pm p P PM"}, PatternCase{"Am/Pm", "Pm"},
                    PatternCase{"w ww q y", "5 16 2 104"}, PatternCase{"\"d m y\" \\d", "d m y d"},
                    PatternCase{"YYYY-MM-DD", "2000-04-13"}, PatternCase{"", ""},
                    PatternCase{"\"unterminated", "unterminated"}, PatternCase{"x-#", "x-#"}));

TEST(DatePattern, MorningAndTheTwelveOClockHours) {
    struct Case {
        int hour;
        int minute;
        const char* text;
    };
    // Hours 0 and 12 both show as 12 and differ only in the marker, which changes between 11:59
    // and 12:00.
    for (const Case& c :
         {Case{0, 0, "12:00 AM"}, Case{0, 30, "12:30 AM"}, Case{11, 59, "11:59 AM"},
          Case{12, 0, "12:00 PM"}, Case{12, 30, "12:30 PM"}, Case{23, 1, "11:01 PM"}}) {
        EXPECT_EQ(FormatDatePattern({2000, 1, 1, c.hour, c.minute, 0}, "h:nn AM/PM"), c.text);
    }
}

TEST(DatePattern, SeparatorsComeFromTheLocale) {
    const CalendarParts parts{2000, 4, 13, 14, 5, 9};
    struct Case {
        const char* locale;
        const char* text;
    };
    // Only the slash follows the locale. The order of the fields stays the pattern's own, so
    // German gives 4.13.00 and not 13.4.00, and the colon is the same in all four.
    for (const Case& c :
         {Case{"C", "4/13/00 14:05"}, Case{"de_DE.UTF-8", "4.13.00 14:05"},
          Case{"en_US.UTF-8", "4/13/00 14:05"}, Case{"zh_CN.UTF-8", "4/13/00 14:05"}}) {
        // Scoped to one pass, so a case never runs under the locale of the one before. A locale
        // that is not installed fails the test, and its comparison is skipped because it would run
        // under the wrong locale.
        enginetest::ScopedLocale locale(c.locale);
        if (!locale.Ok()) {
            ADD_FAILURE() << c.locale << " is not installed";
            continue;
        }
        EXPECT_EQ(FormatDatePattern(parts, "m/d/yy hh:nn"), c.text) << c.locale;
    }
}

TEST(DatePattern, WeeksOfTheYearBeginOnSunday) {
    // Week 1 holds 1 January; each Sunday starts the next week. Most of these dates fall in
    // another week when weeks begin on Monday.
    struct Case {
        CalendarParts date;
        const char* text; // "ddd w ww"
    };
    for (const Case& c : {
             // 2000 begins on a Saturday, so week 1 is that single day and 2 January opens week 2.
             // With 366 days, 31 December is a Sunday that opens week 54. 2023 begins on a Sunday,
             // so its first week has all seven days.
             Case{{2000, 1, 1}, "Sat 7 1"},
             Case{{2000, 1, 2}, "Sun 1 2"},
             Case{{2000, 12, 30}, "Sat 7 53"},
             Case{{2000, 12, 31}, "Sun 1 54"},
             Case{{2023, 1, 1}, "Sun 1 1"},
             Case{{2023, 1, 2}, "Mon 2 1"},
             Case{{2023, 1, 7}, "Sat 7 1"},
             Case{{2023, 1, 8}, "Sun 1 2"},
             Case{{2024, 1, 7}, "Sun 1 2"},
             Case{{2024, 12, 31}, "Tue 3 53"},
         }) {
        EXPECT_EQ(FormatDatePattern(c.date, "ddd w ww"), c.text)
            << c.date.year << "-" << c.date.month << "-" << c.date.day;
    }
}

TEST(DatePattern, TokensOnDatesThatTellFaultsApart) {
    struct Case {
        CalendarParts parts;
        const char* pattern;
        const char* text;
    };
    // In the first pattern m follows a day token and gives the month, 1; in "hh:mm AM/PM" the same
    // parts give the minute, 04. Padding comes after the change to the 12-hour clock: 14 becomes
    // 2, then 02.
    for (const Case& c : {
             // Single digits: which tokens pad.
             Case{{2009, 1, 2, 3, 4, 5},
                  "d dd m mm yy h hh n nn s ss",
                  "2 02 1 01 09 3 03 4 04 5 05"},
             Case{{2009, 1, 2, 3, 4, 5}, "hh:mm AM/PM", "03:04 AM"},
             Case{{2000, 4, 13, 14, 0, 0}, "hh AM/PM", "02 PM"},
             // Quarters end with March, June, September and December.
             Case{{2000, 3, 31}, "q", "1"},
             Case{{2000, 7, 1}, "q", "3"},
             Case{{2000, 12, 31}, "q", "4"},
             // Day of the year, leap and common years.
             Case{{2000, 1, 1}, "y", "1"},
             Case{{2000, 3, 1}, "y", "61"},
             Case{{2000, 12, 31}, "y", "366"},
             Case{{2001, 12, 31}, "y", "365"},
             // Morning markers and names at the ends of the week and the year.
             Case{{2000, 1, 2, 9, 0, 0}, "am/pm a/p A/P AMPM", "am a A AM"},
             Case{{2000, 1, 2}, "dddd mmmm", "Sunday January"},
             Case{{2000, 12, 30}, "ddd mmm", "Sat Dec"},
         }) {
        EXPECT_EQ(FormatDatePattern(c.parts, c.pattern), c.text) << c.pattern;
    }
}

TEST(DatePattern, OleAutomationDates) {
    // Day 0 is 30 December 1899 and earlier days are negative. A time is the fraction of a day, so
    // noon is 0.5. 86399/86400 has no exact binary form, hence the tolerant comparison for that
    // one alone.
    EXPECT_EQ(platform::OleDate(1899, 12, 30), 0.0);
    EXPECT_EQ(platform::OleDate(1900, 1, 1), 2.0);
    EXPECT_EQ(platform::OleDate(2000, 4, 13), 36629.0);
    EXPECT_EQ(platform::OleDate(1899, 12, 29), -1.0);
    EXPECT_EQ(platform::OleTime(0, 0, 0), 0.0);
    EXPECT_EQ(platform::OleTime(12, 0, 0), 0.5);
    EXPECT_DOUBLE_EQ(platform::OleTime(23, 59, 59), 86399 / 86400.0);
}

TEST(FileTimes, ConversionAppliesTodaysOffsetAsOneBias) {
    // 2024-07-14 12:00:00 UTC in zones of a fixed offset, also one of half an hour.
    const platform::FileTime july = platform::FileTimeFromUnix(1720958400, 0);
    struct Case {
        const char* tz;
        int hour;
    };
    // POSIX zone strings count westward: XYZ-8 is eight hours ahead of UTC, giving 20, and XYZ+5
    // is five behind, giving 7. None has a daylight rule, so the result does not depend on the day
    // the test runs.
    for (const Case& c :
         {Case{"UTC", 12}, Case{"XYZ-8", 20}, Case{"XYZ+5", 7}, Case{"XYZ-5:30", 17}}) {
        enginetest::ScopedTimeZone zone(c.tz);
        const CalendarParts parts = platform::ConvertFileTime(july);
        EXPECT_EQ(parts.hour, c.hour) << c.tz;
        EXPECT_EQ(parts.day, 14) << c.tz;
    }
    enginetest::ScopedTimeZone zone("XYZ-5:30");
    EXPECT_EQ(platform::ConvertFileTime(july).minute, 30);
}

TEST(FileTimes, TheBiasIsTheOneInForceNowNotAtTheStampedMoment) {
    // Berlin's rule, spelt out so that no zone database is needed: UTC+1 in winter, UTC+2 from
    // the last Sunday of March to the last Sunday of October.
    enginetest::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    using std::chrono::sys_days;
    using std::chrono::sys_seconds;
    const auto stamp = [](sys_seconds moment) {
        return platform::FileTimeFromUnix(moment.time_since_epoch().count(), 0);
    };
    const sys_seconds winter = sys_days{2024y / std::chrono::January / 15} + 12h;
    const sys_seconds summer = sys_days{2024y / std::chrono::July / 14} + 12h;
    struct Case {
        sys_seconds stamped;
        sys_seconds now;
        int hour;
    };
    // The mixed pairs decide: a summer stamp converted in winter gets one hour, 13, where its own
    // season would give 14. The equal pairs would pass under either rule.
    for (const Case& c : {Case{summer, winter, 13}, Case{winter, summer, 14},
                          Case{winter, winter, 13}, Case{summer, summer, 14}}) {
        // Passing the present moment in keeps the result independent of the clock.
        const CalendarParts parts = platform::ConvertFileTime(stamp(c.stamped), c.now);
        EXPECT_EQ(parts.hour, c.hour)
            << "stamped in " << (c.stamped == summer ? "summer" : "winter") << ", converted in "
            << (c.now == summer ? "summer" : "winter");
        EXPECT_EQ(parts.minute, 0);
    }
    // Across midnight the bias of now moves the day too.
    const sys_seconds lateJuly = sys_days{2024y / std::chrono::July / 14} + 22h + 30min;
    // 22:30 UTC plus winter's one hour is 23:30 on the 14th; July's own two hours would give 00:30
    // on the 15th.
    const CalendarParts parts = platform::ConvertFileTime(stamp(lateJuly), winter);
    EXPECT_EQ(parts.day, 14);
    EXPECT_EQ(parts.hour, 23);
    EXPECT_EQ(parts.minute, 30);
}

TEST(FileTimes, DaysRoundTripThroughStampsAndOleDates) {
    // Every 97th day from 1601-01-01 (134,774 days before 1970) on: the stamp's calendar day
    // is the OLE date of that day (1970-01-01 is OLE day 25,569).
    enginetest::ScopedTimeZone zone("UTC");
    const CalendarParts first =
        platform::ConvertFileTime(platform::FileTimeFromUnix(-134774LL * 86400, 0));
    EXPECT_EQ(first.year, 1601);
    EXPECT_EQ(first.month, 1);
    EXPECT_EQ(first.day, 1);
    for (long long day = -134774; day < 200000; day += 97) {
        // 3723 seconds is 01:02:03. On days before 1970 the seconds are negative, so this also
        // shows that the split into day and time rounds down and not toward zero.
        const CalendarParts parts =
            platform::ConvertFileTime(platform::FileTimeFromUnix(day * 86400 + 3723, 0));
        EXPECT_EQ(platform::OleDate(parts.year, parts.month, parts.day), day + 25569.0) << day;
        EXPECT_EQ(parts.hour * 3600 + parts.minute * 60 + parts.second, 3723) << day;
    }
    // 2000-01-01 is day 10957, and 59 days later comes 29 February, which exists because 2000 is
    // divisible by 400.
    const CalendarParts leapDay =
        platform::ConvertFileTime(platform::FileTimeFromUnix(11016 * 86400, 0));
    EXPECT_EQ(leapDay.month, 2);
    EXPECT_EQ(leapDay.day, 29);
}

TEST(FileTimes, CivilDatesAreTheStandardLibrarysCalendar) {
    // Every day from 1600 to 2500, where each leap rule shows, then every 97th day of the whole
    // range the standard library's calendar has, on both sides of 1970.
    using namespace std::chrono;
    // std::chrono's month and day convert only to unsigned, so a second cast brings them to int
    // for the comparison.
    const auto sameDate = [](std::int64_t day) {
        const year_month_day standard{sys_days{days{day}}};
        const platform::CivilDate ours = platform::CivilFromDays(day);
        return ours.year == static_cast<int>(standard.year()) &&
               ours.month == static_cast<int>(static_cast<unsigned>(standard.month())) &&
               ours.day == static_cast<int>(static_cast<unsigned>(standard.day()));
    };
    const std::int64_t from1600 = sys_days{1600y / January / 1}.time_since_epoch().count();
    const std::int64_t to2500 = sys_days{2500y / December / 31}.time_since_epoch().count();
    // ASSERT ends the test at the first wrong day, since one broken rule could otherwise report
    // many thousands.
    for (std::int64_t day = from1600; day <= to2500; ++day) {
        ASSERT_TRUE(sameDate(day)) << day;
    }
    const std::int64_t first = sys_days{year::min() / January / 1}.time_since_epoch().count();
    const std::int64_t last = sys_days{year::max() / December / 31}.time_since_epoch().count();
    for (std::int64_t day = first; day <= last; day += 97) {
        ASSERT_TRUE(sameDate(day)) << day;
    }
    // Steps of 97 can pass over the last day, so it is checked by itself.
    EXPECT_TRUE(sameDate(last));
}

TEST(FileTimes, StampsFromAndOutsideTheCalendar) {
    const platform::FileTime epoch = platform::FileTimeFromUnix(0, 0);
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // The sum is 11,644,473,600 seconds from 1601 to 1970 in 100-ns ticks.
    EXPECT_EQ((static_cast<unsigned long long>(epoch.high) << 32) | epoch.low,
              116444736000000000ull);
    const platform::FileTime withTicks = platform::FileTimeFromUnix(0, 1234567);
    EXPECT_EQ(withTicks.low - epoch.low, 12345u) << "100-ns ticks, the rest dropped";

    // Within 429 seconds of 1601 the high half is 0: "not recorded".
    EXPECT_EQ(platform::FileTimeFromUnix(-11644473600 + 400, 0).high, 0u);
    // A moment well before 1601 also gets a high half of 0 and does not wrap round to a huge
    // stamp.
    EXPECT_EQ(platform::FileTimeFromUnix(-20000000000, 0).high, 0u);

    // The low half comes first, so this is 2^32 ticks, about 429 seconds into 1601.
    const CalendarParts first = platform::ConvertFileTime({0, 1});
    EXPECT_EQ(first.year, 1601);
    EXPECT_EQ(first.month, 1);
    // The top bit alone is 2^63 ticks, one more than a signed 64-bit count can hold. The result is
    // 1899-12-30, which is OLE day 0.
    const CalendarParts beyond = platform::ConvertFileTime({0, 0x80000000u});
    EXPECT_EQ(beyond.year, 1899) << "not a date: the zero date";
    EXPECT_EQ(beyond.day, 30);
}

} // namespace
