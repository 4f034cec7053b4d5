#include "TestSupport.h"

#include "engine/mVespra.h"
#include "engine/text/LocaleFormat.h"

#include <gtest/gtest.h>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using enginetest::ScopedCategory;
using enginetest::ScopedLocale;
using enginetest::ScopedTimeZone;
using enginetest::TempDir;

struct NameCase {
    const char* path;
    const char* name;
    const char* extension;
};

class FileNames : public testing::TestWithParam<NameCase> {};

TEST_P(FileNames, NameAndExtension) {
    const NameCase& c = GetParam();
    EXPECT_EQ(mVespra::GetFileName(c.path), c.name);
    EXPECT_EQ(mVespra::GetFileExt(c.name), c.extension);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileNames,
                         testing::Values(NameCase{"/docs/report.txt", "report.txt", "TXT"},
                                         NameCase{"report.txt", "report.txt", "TXT"},
                                         NameCase{"/docs/README", "README", "README"},
                                         NameCase{"/x/archive.tar.gz", "archive.tar.gz", "GZ"},
                                         NameCase{"/docs/.profile", ".profile", "PROFILE"},
                                         NameCase{"/a/ends.with.", "ends.with.", ""},
                                         NameCase{"/a/Photo.JpG", "Photo.JpG", "JPG"},
                                         NameCase{"/docs/", "", ""}, NameCase{"/", "", ""},
                                         NameCase{"", "", ""},
                                         NameCase{"/文件/报告.txt", "报告.txt", "TXT"},
                                         NameCase{"/a/größe.straße", "größe.straße", "STRAßE"},
                                         NameCase{"/a/b.c/noext", "noext", "NOEXT"},
                                         NameCase{"/a/bad\xff.d\xfe", "bad\xff.d\xfe", "D\xfe"}));

TEST(FileInfo, SplitsThePathIntoItsTexts) {
    TempDir dir;
    dir.MakeFile("report.txt", 1536);
    const FileInfo info = mVespra::GetFileInfo(dir / "report.txt");
    EXPECT_EQ(info.Name, "report.txt");
    EXPECT_EQ(info.Folder, dir.Path());
    EXPECT_EQ(info.Extension, "TXT");
    EXPECT_EQ(info.SizeText, "1.50KB");
    EXPECT_EQ(info.Folder + info.Name, dir / "report.txt");
}

TEST(FileInfo, PathWithoutSeparatorHasNoFolder) {
    TempDir dir;
    dir.MakeFile("README", 3);
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    const FileInfo info = mVespra::GetFileInfo("README");
    std::filesystem::current_path(previous);
    EXPECT_EQ(info.Name, "README");
    EXPECT_EQ(info.Folder, "");
    EXPECT_EQ(info.Extension, "README");
    EXPECT_EQ(info.SizeText, "3字节");
}

#define ASSERT_LOCALE(scoped, name)                                                                \
    ASSERT_TRUE((scoped).Ok()) << (name) << " is not installed; scripts/setup.sh makes it"

struct SizeCase {
    long long bytes;
    const char* fullStop;
    const char* comma;
};

// Byte counts below 1024, the unit boundaries, rounding of the hundredths and a size beyond
// 32 bits (a sparse file).
const SizeCase kSizes[] = {
    {0, "0字节", "0字节"},
    {1, "1字节", "1字节"},
    {1023, "1023字节", "1023字节"},
    {1024, "1.00KB", "1,00KB"},
    {1536, "1.50KB", "1,50KB"},
    {1048576, "1024.00KB", "1024,00KB"},
    {1048576 + 5, "1024.00KB", "1024,00KB"},
    {1029, "1.00KB", "1,00KB"},
    {1030, "1.01KB", "1,01KB"},
    {3LL << 30, "3145728.00KB", "3145728,00KB"},
};

TEST(FileInfo, SizeTextsWithAFullStop) {
    TempDir dir;
    for (const SizeCase& c : kSizes) {
        const std::string path = dir / std::to_string(c.bytes);
        enginetest::MakeSparseFile(path, c.bytes);
        EXPECT_EQ(mVespra::GetFileSizeText(path), c.fullStop) << c.bytes;
        EXPECT_EQ(mVespra::GetFileInfo(path).SizeText, c.fullStop) << c.bytes;
    }
}

TEST(FileInfo, SizeTextsTakeTheDecimalSeparatorOfTheNumericLocale) {
    TempDir dir;
    ScopedCategory numeric(LC_NUMERIC, "de_DE.UTF-8");
    ASSERT_LOCALE(numeric, "de_DE.UTF-8");
    for (const SizeCase& c : kSizes) {
        const std::string path = dir / std::to_string(c.bytes);
        enginetest::MakeSparseFile(path, c.bytes);
        EXPECT_EQ(mVespra::GetFileSizeText(path), c.comma) << c.bytes;
    }
    // The date keeps the time locale's forms (still C here).
    ScopedTimeZone zone("UTC");
    enginetest::SetModified(dir / "1536", 1797919824);
    EXPECT_EQ(mVespra::GetFileInfo(dir / "1536").DateText, "2026-12-22 06:10:24");
}

TEST(FileInfo, FixedRoundsHalvesAwayFromZeroWithoutGrouping) {
    ScopedLocale english("en_US.UTF-8");
    ASSERT_LOCALE(english, "en_US.UTF-8");
    struct Case {
        double value;
        const char* text;
    };
    for (const Case& c : {Case{0, "0.00"}, Case{0.125, "0.13"}, Case{-0.125, "-0.13"},
                          Case{1.375, "1.38"}, Case{2.0, "2.00"}, Case{0.004, "0.00"},
                          Case{1234567.891, "1234567.89"}, Case{0.5, "0.50"},
                          Case{99.995 + 1e-9, "100.00"}, Case{1e20, "100000000000000000000.00"}}) {
        EXPECT_EQ(platform::FormatFixed(c.value), c.text) << c.value;
    }
}

// 2026-12-22 06:10:24, its midnight and half a minute after it, a moment before 1970 and one
// after 2038 (all UTC).
constexpr long long kMorning = 1797919824;
constexpr long long kMidnight = 1797897600;
constexpr long long kHalfMinutePast = 1797897630;
constexpr long long kBefore1970 = -14182940; // 1969-07-20 20:17:40
constexpr long long kAfter2038 = 2214135900; // 2040-02-29 13:45:00

struct DateCase {
    const char* locale;
    const char* morning;
    const char* midnight;
    const char* halfMinutePast;
    const char* before1970;
    const char* after2038;
};

// The short date and the medium time of the common locale data; en_US sets its AM/PM marker off
// with a narrow no-break space.
const DateCase kDates[] = {
    {"zh_CN.UTF-8", "2026/12/22 06:10:24", "2026/12/22", "2026/12/22 00:00:30",
     "1969/7/20 20:17:40", "2040/2/29 13:45:00"},
    {"en_US.UTF-8", "12/22/26 6:10:24\u202FAM", "12/22/26", "12/22/26 12:00:30\u202FAM",
     "7/20/69 8:17:40\u202FPM", "2/29/40 1:45:00\u202FPM"},
    {"de_DE.UTF-8", "22.12.26 06:10:24", "22.12.26", "22.12.26 00:00:30", "20.07.69 20:17:40",
     "29.02.40 13:45:00"},
    {"C", "2026-12-22 06:10:24", "2026-12-22", "2026-12-22 00:00:30", "1969-07-20 20:17:40",
     "2040-02-29 13:45:00"},
    {"POSIX", "2026-12-22 06:10:24", "2026-12-22", "2026-12-22 00:00:30", "1969-07-20 20:17:40",
     "2040-02-29 13:45:00"},
};

TEST(FileInfo, DateTextInTheTimeLocalesForms) {
    TempDir dir;
    dir.MakeFile("stamped.txt");
    ScopedTimeZone zone("UTC");
    for (const DateCase& c : kDates) {
        SCOPED_TRACE(c.locale);
        // LC_ALL as a desktop session sets it, and LC_TIME alone under a C session.
        for (const int category : {LC_ALL, LC_TIME}) {
            ScopedCategory locale(category, c.locale);
            ASSERT_LOCALE(locale, c.locale);
            const std::pair<long long, const char*> stamps[] = {
                {kMorning, c.morning},
                {kMidnight, c.midnight},
                {kHalfMinutePast, c.halfMinutePast},
                {kBefore1970, c.before1970},
                {kAfter2038, c.after2038},
            };
            for (const auto& [moment, text] : stamps) {
                enginetest::SetModified(dir / "stamped.txt", moment);
                EXPECT_EQ(mVespra::GetFileInfo(dir / "stamped.txt").DateText, text) << moment;
            }
        }
    }
}

TEST(FileInfo, DateTextIsTheLocalTimeOfTheStampedMoment) {
    TempDir dir;
    dir.MakeFile("f");
    {
        // Central European time: +1 in winter, +2 in summer, whatever the offset is today.
        ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
        enginetest::SetModified(dir / "f", 1705320000); // 2024-01-15 12:00:00 UTC
        EXPECT_EQ(mVespra::GetFileInfo(dir / "f").DateText, "2024-01-15 13:00:00");
        enginetest::SetModified(dir / "f", 1720958400); // 2024-07-14 12:00:00 UTC
        EXPECT_EQ(mVespra::GetFileInfo(dir / "f").DateText, "2024-07-14 14:00:00");
    }
    // Midnight is the zone's: 16:00 UTC is midnight in China, midnight UTC is eight o'clock.
    ScopedCategory chinese(LC_TIME, "zh_CN.UTF-8");
    ASSERT_LOCALE(chinese, "zh_CN.UTF-8");
    ScopedTimeZone zone("Asia/Shanghai");
    enginetest::SetModified(dir / "f", kMidnight - 8 * 3600);
    EXPECT_EQ(mVespra::GetFileInfo(dir / "f").DateText, "2026/12/22");
    enginetest::SetModified(dir / "f", kMidnight);
    EXPECT_EQ(mVespra::GetFileInfo(dir / "f").DateText, "2026/12/22 08:00:00");
}

// Zones in turn whose abbreviations and standard offset are the same, while their clocks differ
// at the moment: glibc gives them the same tzname pointers and `timezone`.
struct ZoneCase {
    const char* zone;
    long long moment;
    const char* text;
};
constexpr long long k1947 = -707486400;  // 1947-08-01 12:00:00 UTC: summer time in Berlin only
constexpr long long kApril = 1712145600; // 2024-04-03 12:00:00 UTC: between the two rules
const ZoneCase kSameAbbreviations[] = {
    {"Europe/Berlin", k1947, "1947-08-01 14:00:00"},
    {"Europe/Paris", k1947, "1947-08-01 13:00:00"},
    {"Europe/Berlin", k1947, "1947-08-01 14:00:00"},
    {"CET-1CEST,M3.5.0,M10.5.0/3", kApril, "2024-04-03 14:00:00"},
    {"CET-1CEST,M4.1.0,M10.5.0/3", kApril, "2024-04-03 13:00:00"},
    {"CET-1CEST,M3.5.0,M10.5.0/3", kApril, "2024-04-03 14:00:00"},
};

TEST(FileInfo, DateTextFollowsAChangeOfZoneWithTheSameAbbreviations) {
    ScopedCategory locale(LC_TIME, "C");
    ASSERT_LOCALE(locale, "C");
    ScopedTimeZone outer("UTC");
    // The zone set as a program sets it, and TZ changed alone, which the next date must follow
    // too: the C library's own localtime does.
    for (const bool callsTzset : {true, false}) {
        SCOPED_TRACE(callsTzset ? "with tzset" : "TZ alone");
        for (const ZoneCase& c : kSameAbbreviations) {
            std::optional<ScopedTimeZone> zone;
            std::optional<enginetest::ScopedEnv> tz;
            if (callsTzset) {
                zone.emplace(c.zone);
            } else {
                tz.emplace("TZ", c.zone);
            }
            // Twice: the second is answered from what the first left.
            EXPECT_EQ(platform::FormatDefaultDateTime(c.moment), c.text) << c.zone;
            EXPECT_EQ(platform::FormatDefaultDateTime(c.moment), c.text) << c.zone;
        }
    }
}

// With TZ unset the zone is the system's zone file. It is replaced here by bind mounts over it
// in a mount namespace of the test's own child, so the machine's file is never touched. Paris
// and Berlin share their abbreviations and standard offset, so only the file tells them apart.
constexpr char kSystemZone[] = "/etc/localtime";
const std::string kZones = "/usr/share/zoneinfo/";

std::string Text(long long moment) {
    std::string list;
    platform::DateTexts texts;
    texts.AppendText(texts.Local(moment), list);
    const std::string shown = platform::FormatDefaultDateTime(moment);
    return shown == list ? shown : shown + " (the list's: " + list + ")";
}

[[noreturn]] void FollowTheSystemZone() {
    alarm(60);
    const auto fail = [](const std::string& what) {
        std::fprintf(stderr, "%s\n", what.c_str());
        std::fflush(stderr);
        _exit(1);
    };
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
        fail(std::string("no private mount namespace: ") + std::strerror(errno));
    }
    const auto replace = [&](const char* zone) {
        if (mount((kZones + zone).c_str(), kSystemZone, nullptr, MS_BIND, nullptr) != 0) {
            fail(std::string("bind mount of ") + zone + ": " + std::strerror(errno));
        }
    };
    unsetenv("TZ");
    struct Step {
        const char* zoneFile; // laid over the system's zone file, or nullptr
        const char* tz;       // TZ set (nullptr: unset)
        bool callsTzset;      // by someone else, behind the cache
        bool atOnce;          // the next date follows, else within a moment
        long long moment;
        const char* text;
    };
    const Step steps[] = {
        {"Europe/Paris", nullptr, true, true, k1947, "1947-08-01 13:00:00"},
        // Replaced with nobody calling tzset: the dates follow within a moment.
        {"Europe/Berlin", nullptr, false, false, k1947, "1947-08-01 14:00:00"},
        {"Europe/Paris", nullptr, false, false, k1947, "1947-08-01 13:00:00"},
        // Replaced and tzset called behind the cache.
        {"Asia/Tokyo", nullptr, true, true, k1947, "1947-08-01 21:00:00"},
        // TZ set over the file and unset again, with tzset called behind the cache and alone.
        {"Europe/Paris", "Europe/Berlin", true, true, k1947, "1947-08-01 14:00:00"},
        {nullptr, nullptr, true, true, k1947, "1947-08-01 13:00:00"},
        {nullptr, "Europe/Berlin", false, true, k1947, "1947-08-01 14:00:00"},
        {nullptr, nullptr, false, true, k1947, "1947-08-01 13:00:00"},
        {nullptr, nullptr, false, true, kApril, "2024-04-03 14:00:00"},
    };
    int number = 0;
    for (const Step& step : steps) {
        ++number;
        if (step.zoneFile != nullptr) {
            replace(step.zoneFile);
        }
        if (step.tz != nullptr) {
            setenv("TZ", step.tz, 1);
        } else {
            unsetenv("TZ");
        }
        if (step.callsTzset) {
            tzset();
        }
        std::string text = Text(step.moment);
        // The file is looked at every tenth of a second; the bound only keeps a cache that
        // never looks again from hanging the test.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!step.atOnce && text != step.text && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            text = Text(step.moment);
        }
        if (text != step.text) {
            fail("step " + std::to_string(number) + ": " + text + " instead of " + step.text);
        }
    }
    _exit(0);
}

TEST(FileInfo, DateTextFollowsTheSystemZoneReplacedBehindTheCache) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a mount namespace of its own needs root";
    }
    struct stat file {};
    if (stat(kSystemZone, &file) != 0) {
        GTEST_SKIP() << "the system has no zone file to lay another over";
    }
    for (const char* zone : {"Europe/Paris", "Europe/Berlin", "Asia/Tokyo"}) {
        if (access((kZones + zone).c_str(), R_OK) != 0) {
            GTEST_SKIP() << "the zone database lacks " << zone;
        }
    }
    // Whether the fixture can be had here: a mount namespace of its own (not in every container),
    // made private (not where / is no mount point, as in a chroot), in which a zone can be laid
    // over the system's. A child tries it and sends back the step that failed and its errno.
    const std::string tokyo = kZones + "Asia/Tokyo";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t probe = fork();
    if (probe == 0) {
        int answer[2] = {0, 0};
        if (unshare(CLONE_NEWNS) != 0) {
            answer[0] = 1;
        } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            answer[0] = 2;
        } else if (mount(tokyo.c_str(), kSystemZone, nullptr, MS_BIND, nullptr) != 0) {
            answer[0] = 3;
        }
        answer[1] = answer[0] != 0 ? errno : 0;
        _exit(write(fds[1], answer, sizeof answer) == static_cast<ssize_t>(sizeof answer) ? 0 : 1);
    }
    close(fds[1]);
    int answer[2] = {-1, 0};
    const ssize_t got = probe > 0 ? read(fds[0], answer, sizeof answer) : -1;
    close(fds[0]);
    int status = 0;
    waitpid(probe, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof answer)) << "the probe for a mount namespace died";
    if (answer[0] != 0) {
        const char* const steps[] = {"", "no mount namespace of its own can be made here",
                                     "the mount namespace cannot be made private here (is / a "
                                     "mount point?)",
                                     "no zone can be bound over the system's here"};
        GTEST_SKIP() << steps[answer[0]] << ": " << std::strerror(answer[1]);
    }
    ScopedCategory locale(LC_TIME, "C");
    ASSERT_LOCALE(locale, "C");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FollowTheSystemZone(), testing::ExitedWithCode(0), "");
}

// ICU's own text for a moment in a zone: the reference the hand-written formatter must match.
class IcuDateText {
public:
    IcuDateText(const icu::Locale& locale, const char* zone)
        : m_date(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale)),
          m_time(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale)) {
        UErrorCode status = U_ZERO_ERROR;
        m_calendar.reset(
            icu::Calendar::createInstance(icu::TimeZone::createTimeZone(zone), locale, status));
        m_date->adoptTimeZone(icu::TimeZone::createTimeZone(zone));
        m_time->adoptTimeZone(icu::TimeZone::createTimeZone(zone));
    }

    std::string operator()(long long unixSeconds) {
        const UDate moment = static_cast<UDate>(unixSeconds) * 1000.0;
        icu::UnicodeString text;
        m_date->format(moment, text);
        UErrorCode status = U_ZERO_ERROR;
        m_calendar->setTime(moment, status);
        const bool midnight = m_calendar->get(UCAL_HOUR_OF_DAY, status) == 0 &&
                              m_calendar->get(UCAL_MINUTE, status) == 0 &&
                              m_calendar->get(UCAL_SECOND, status) == 0;
        if (!midnight) {
            text += icu::UnicodeString(u' ');
            m_time->format(moment, text);
        }
        std::string out;
        text.toUTF8String(out);
        return out;
    }

private:
    std::unique_ptr<icu::DateFormat> m_date;
    std::unique_ptr<icu::DateFormat> m_time;
    std::unique_ptr<icu::Calendar> m_calendar;
};

TEST(FileInfo, DateTextMatchesIcusOwnFormatting) {
    const char* const zone = "Europe/Berlin";
    ScopedTimeZone tz(zone);
    std::vector<long long> moments;
    std::mt19937_64 random(20261222);
    // 1950 to 2100, at random: most calls format a new day.
    std::uniform_int_distribution<long long> anyMoment(-631152000, 4102444800);
    for (int i = 0; i < 3000; ++i) {
        moments.push_back(anyMoment(random));
    }
    // Every quarter of an hour through the two days the clocks change, then whole local days:
    // the same day again and again, the offset's edges, the midnights.
    for (long long t = 1711753200; t < 1711753200 + 2 * 86400; t += 900) { // from 2024-03-30
        moments.push_back(t);
    }
    for (long long t = 1729965600; t < 1729965600 + 2 * 86400; t += 900) { // from 2024-10-26
        moments.push_back(t);
    }
    for (long long day = 0; day < 40; ++day) {
        const long long midnight = 1797894000 + day * 86400; // Berlin's, from 2026-12-22 on
        for (const long long t : {midnight, midnight + 1, midnight + 59, midnight + 43200,
                                  midnight + 86399, midnight}) {
            moments.push_back(t);
        }
    }
    for (const char* name : {"zh_CN.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", "C"}) {
        SCOPED_TRACE(name);
        ScopedCategory locale(LC_TIME, name);
        ASSERT_LOCALE(locale, name);
        const std::string id = std::string(name).substr(0, std::string(name).find('.'));
        const icu::Locale icuLocale = id == "C" ? icu::Locale::getRoot() : icu::Locale(id.c_str());
        EXPECT_TRUE(platform::FormatsDatesItself()) << "every date would go through ICU";
        IcuDateText icuText(icuLocale, zone);
        int mismatches = 0;
        for (const long long t : moments) {
            const std::string ours = platform::FormatDefaultDateTime(t);
            const std::string theirs = icuText(t);
            if (ours != theirs && ++mismatches <= 5) {
                ADD_FAILURE() << t << ": " << ours << " vs ICU " << theirs;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// Times before year 1 (a file system may store them) on the proleptic Gregorian calendar, with
// the astronomical year (0 is 1 BC) whole and signed in the year's field, as GNU date writes them
// (`TZ=UTC date -d @-100000000000 +%F` is -1199-02-15); from year 1 on, the locale's own forms.
struct EarlyCase {
    long long moment;
    const char* rootUtc;
    const char* chineseUtc;
    const char* rootEast; // eight hours east of UTC
    const char* chineseEast;
};
const EarlyCase kEarlyDates[] = {
    {-100000000000, "-1199-02-15 14:13:20", "-1199/2/15 14:13:20", "-1199-02-15 22:13:20",
     "-1199/2/15 22:13:20"},
    // The last second of year 0 and the first of year 1, UTC and east of it.
    {-62135596801, "0-12-31 23:59:59", "0/12/31 23:59:59", "1-01-01 07:59:59", "1/1/1 07:59:59"},
    {-62135596800, "1-01-01", "1/1/1", "1-01-01 08:00:00", "1/1/1 08:00:00"},
    {-62135596799, "1-01-01 00:00:01", "1/1/1 00:00:01", "1-01-01 08:00:01", "1/1/1 08:00:01"},
    {-62135625601, "0-12-31 15:59:59", "0/12/31 15:59:59", "0-12-31 23:59:59", "0/12/31 23:59:59"},
    {-62135625600, "0-12-31 16:00:00", "0/12/31 16:00:00", "1-01-01", "1/1/1"},
    // Year 0 begins, and its leap day (divisible by 400).
    {-62167219200, "0-01-01", "0/1/1", "0-01-01 08:00:00", "0/1/1 08:00:00"},
    {-62167219201, "-1-12-31 23:59:59", "-1/12/31 23:59:59", "0-01-01 07:59:59", "0/1/1 07:59:59"},
    {-62162078400, "0-02-29 12:00:00", "0/2/29 12:00:00", "0-02-29 20:00:00", "0/2/29 20:00:00"},
    // Year -100 has no leap day.
    {-65317795201, "-100-02-28 23:59:59", "-100/2/28 23:59:59", "-100-03-01 07:59:59",
     "-100/3/1 07:59:59"},
    {-65317795200, "-100-03-01", "-100/3/1", "-100-03-01 08:00:00", "-100/3/1 08:00:00"},
    // Beyond what ICU's calendars reach (its texts are empty there), and beyond the C
    // library's local time (no text at all).
    {-1000000000000000, "-31686769-06-29 22:13:20", "-31686769/6/29 22:13:20",
     "-31686769-06-30 06:13:20", "-31686769/6/30 06:13:20"},
    {-(1LL << 60), "", "", "", ""},
    {-(1LL << 62), "", "", "", ""},
    {INT64_MIN + 1, "", "", "", ""},
};

constexpr long long kYearOne = -62135596800;
constexpr long long kEast = 8 * 3600;
constexpr long long kIcuEarliest = -184303902528000;

TEST(FileInfo, DatesBeforeYearOneAreProlepticGregorianWithSignedYears) {
    for (const char* name : {"C", "zh_CN.UTF-8"}) {
        ScopedCategory locale(LC_TIME, name);
        ASSERT_LOCALE(locale, name);
        const bool chinese = std::string(name) != "C";
        for (const bool east : {false, true}) {
            ScopedTimeZone zone(east ? "XYZ-8" : "UTC");
            // The patterns written here, and the same left to ICU, as for a locale whose
            // patterns are not; ICU writes the days from year 1 to 1582 on its Julian calendar.
            for (const bool icu : {false, true}) {
                platform::hooks::LeaveDatesToIcu(icu);
                SCOPED_TRACE(std::string(name) + (east ? ", UTC+8" : ", UTC") +
                             (icu ? ", by ICU" : ""));
                EXPECT_EQ(platform::FormatsDatesItself(), !icu);
                for (const EarlyCase& c : kEarlyDates) {
                    if (icu && c.moment + (east ? kEast : 0) >= kYearOne) {
                        continue;
                    }
                    const char* expected = east ? (chinese ? c.chineseEast : c.rootEast)
                                                : (chinese ? c.chineseUtc : c.rootUtc);
                    if (icu && c.moment < kIcuEarliest) {
                        expected = "";
                    }
                    EXPECT_EQ(Text(c.moment), expected) << c.moment;
                }
            }
            platform::hooks::LeaveDatesToIcu(false);
        }
    }
}

// The fields of a date text of the root or the Chinese forms, in their order of weight.
std::vector<long long> FieldsOf(const std::string& text, char separator) {
    long long year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    const std::string format = std::string("%lld") + separator + "%d" + separator + "%d %d:%d:%d";
    const int read =
        std::sscanf(text.c_str(), format.c_str(), &year, &month, &day, &hour, &minute, &second);
    if (read != 3 && read != 6) {
        return {};
    }
    return {year, month, day, hour, minute, second};
}

TEST(FileInfo, DatesAroundYearOneKeepTheOrderOfTheTimes) {
    // Every 14 hours and 13 seconds from 2 BC to year 2, and each second around the edges of
    // the table's cases: each text read back as numbers comes after the one before it.
    std::vector<long long> moments;
    for (long long t = kYearOne - 2 * 366 * 86400LL; t < kYearOne + 366 * 86400LL; t += 50413) {
        moments.push_back(t);
    }
    for (const EarlyCase& c : kEarlyDates) {
        if (*c.rootUtc == '\0') {
            continue; // no text to compare
        }
        for (long long t = c.moment - 2; t <= c.moment + 2; ++t) {
            moments.push_back(t);
        }
    }
    std::sort(moments.begin(), moments.end());
    moments.erase(std::unique(moments.begin(), moments.end()), moments.end());
    for (const char* name : {"C", "zh_CN.UTF-8"}) {
        ScopedCategory locale(LC_TIME, name);
        ASSERT_LOCALE(locale, name);
        const char separator = std::string(name) == "C" ? '-' : '/';
        for (const char* tz : {"UTC", "XYZ-8"}) {
            SCOPED_TRACE(std::string(name) + " " + tz);
            ScopedTimeZone zone(tz);
            std::vector<long long> previous;
            std::string previousText;
            for (const long long t : moments) {
                const std::string text = Text(t);
                const std::vector<long long> fields = FieldsOf(text, separator);
                ASSERT_FALSE(fields.empty()) << t << ": " << text;
                EXPECT_LT(previous, fields) << t << ": " << previousText << " then " << text;
                previous = fields;
                previousText = text;
            }
        }
    }
}

// The system's zone file is looked at once a second at most, whoever asks for dates and however
// often: the window's thread writes dates while it paints.
std::int64_t gFakeNow = 0;
std::int64_t FakeNow() {
    return gFakeNow;
}

TEST(FileInfo, TheSystemZoneFileIsLookedAtOnceASecondAtMost) {
    ScopedCategory locale(LC_TIME, "C");
    ASSERT_LOCALE(locale, "C");
    std::optional<std::string> tz;
    if (const char* set = std::getenv("TZ")) {
        tz = set;
    }
    unsetenv("TZ");
    tzset();
    gFakeNow = 1'000'000'000'000;
    platform::hooks::SetZoneCheckClock(&FakeNow);
    constexpr long long kSecond = 1'000'000'000;
    const auto manyDates = [] {
        for (int i = 0; i < 1000; ++i) {
            platform::FormatDefaultDateTime(1797919824 + i * 3607);
            platform::DateTexts texts;
            std::string list;
            texts.AppendText(texts.Local(1797919824 - i * 86400), list);
        }
    };
    // The first date after a long time looks; the rest of that second does not.
    std::uint64_t before = platform::hooks::ZoneFileChecks();
    manyDates();
    EXPECT_EQ(platform::hooks::ZoneFileChecks() - before, 1u);
    gFakeNow += kSecond - 1;
    before = platform::hooks::ZoneFileChecks();
    manyDates();
    EXPECT_EQ(platform::hooks::ZoneFileChecks() - before, 0u) << "within the second";
    gFakeNow += 1;
    before = platform::hooks::ZoneFileChecks();
    manyDates();
    EXPECT_EQ(platform::hooks::ZoneFileChecks() - before, 1u) << "a second later";
    // Another thread keeps its own pace.
    before = platform::hooks::ZoneFileChecks();
    std::thread(manyDates).join();
    EXPECT_EQ(platform::hooks::ZoneFileChecks() - before, 1u) << "a new thread";

    platform::hooks::SetZoneCheckClock(nullptr);
    if (tz) {
        setenv("TZ", tz->c_str(), 1);
    }
    tzset();
}

TEST(FileInfo, AGoneFileThrows) {
    TempDir dir;
    EXPECT_THROW(mVespra::GetFileInfo(dir / "gone.txt"), std::system_error);
    EXPECT_THROW(mVespra::GetFileSizeText(dir / "gone.txt"), std::system_error);
    try {
        mVespra::GetFileInfo(dir / "gone.txt");
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

TEST(FileInfo, LinksAreFollowedAndADanglingLinkDescribesItself) {
    TempDir dir;
    dir.MakeFile("target.bin", 2048);
    dir.MakeLink("link.bin", "target.bin");
    dir.MakeLink("dangling.bin", "no-such-file");
    EXPECT_EQ(mVespra::GetFileInfo(dir / "link.bin").SizeText, "2.00KB");
    EXPECT_EQ(mVespra::GetFileInfo(dir / "dangling.bin").SizeText, "12字节")
        << "the link's own length: its target text";
}

} // namespace
