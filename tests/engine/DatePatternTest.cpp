#include "TestSupport.h"

#include "engine/cVespra.h"
#include "engine/platform/DatePattern.h"
#include "engine/platform/FindFile.h"

#include <gtest/gtest.h>

namespace {

using platform::CalendarParts;
using platform::FormatDatePattern;

struct PatternCase {
    const char* pattern;
    const char* text;
};

class DatePatterns : public testing::TestWithParam<PatternCase> {};

// Thursday 13 April 2000, 14:05:09, in the C locale.
TEST_P(DatePatterns, Render) {
    const CalendarParts parts{2000, 4, 13, 14, 5, 9};
    EXPECT_EQ(FormatDatePattern(parts, GetParam().pattern), GetParam().text) << GetParam().pattern;
}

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
    for (const Case& c :
         {Case{"C", "4/13/00 14:05"}, Case{"de_DE.UTF-8", "4.13.00 14:05"},
          Case{"en_US.UTF-8", "4/13/00 14:05"}, Case{"zh_CN.UTF-8", "4/13/00 14:05"}}) {
        enginetest::ScopedLocale locale(c.locale);
        if (!locale.Ok()) {
            ADD_FAILURE() << c.locale << " is not installed";
            continue;
        }
        EXPECT_EQ(FormatDatePattern(parts, "m/d/yy hh:nn"), c.text) << c.locale;
    }
}

TEST(DatePattern, CivilDaysRoundTrip) {
    EXPECT_EQ(platform::DaysFromCivil(1970, 1, 1), 0);
    EXPECT_EQ(platform::DaysFromCivil(1601, 1, 1), -134774);
    for (long long day = -200000; day < 200000; day += 97) {
        const CalendarParts parts = platform::CivilFromDays(day);
        EXPECT_EQ(platform::DaysFromCivil(parts.year, parts.month, parts.day), day);
    }
}

TEST(DatePattern, OleAutomationDates) {
    EXPECT_EQ(platform::OleDate(1899, 12, 30), 0.0);
    EXPECT_EQ(platform::OleDate(1900, 1, 1), 2.0);
    EXPECT_EQ(platform::OleDate(2000, 4, 13), 36629.0);
    EXPECT_EQ(platform::OleDate(1899, 12, 29), -1.0);
    EXPECT_EQ(platform::OleTime(0, 0, 0), 0.0);
    EXPECT_EQ(platform::OleTime(12, 0, 0), 0.5);
    EXPECT_DOUBLE_EQ(platform::OleTime(23, 59, 59), 86399 / 86400.0);
}

TEST(FileTimes, ConversionAppliesTodaysOffsetAsOneBias) {
    // 2024-07-14 12:00:00 UTC; in a zone with summer time the bias is the one in force now,
    // whatever it was in July: fixed zones make that testable.
    const platform::FileTime july = platform::FileTimeFromUnix(1720958400, 0);
    struct Case {
        const char* tz;
        int hour;
    };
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

TEST(FileTimes, StampsFromAndOutsideTheCalendar) {
    const platform::FileTime epoch = platform::FileTimeFromUnix(0, 0);
    EXPECT_EQ((static_cast<unsigned long long>(epoch.high) << 32) | epoch.low,
              116444736000000000ull);
    const platform::FileTime withTicks = platform::FileTimeFromUnix(0, 1234567);
    EXPECT_EQ(withTicks.low - epoch.low, 12345u) << "100-ns ticks, the rest dropped";

    // Within 429 seconds of 1601 the high half is 0: "not recorded".
    EXPECT_EQ(platform::FileTimeFromUnix(-11644473600 + 400, 0).high, 0u);
    EXPECT_EQ(platform::FileTimeFromUnix(-20000000000, 0).high, 0u);

    const CalendarParts first = platform::ConvertFileTime({0, 1});
    EXPECT_EQ(first.year, 1601);
    EXPECT_EQ(first.month, 1);
    const CalendarParts beyond = platform::ConvertFileTime({0, 0x80000000u});
    EXPECT_EQ(beyond.year, 1899) << "not a date: the zero date";
    EXPECT_EQ(beyond.day, 30);
}

} // namespace
