// The result list's rows kept as values: each text made later must be the one the per-row
// routines give at the time the row is added (GetFileName, GetFileExt, SizeText and the default
// date text), in every locale and zone, across a change of zone or locale after the rows are in.

#include "TestSupport.h"

#include "engine/mVespra.h"
#include "engine/rows/FileRows.h"
#include "engine/text/LocaleFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using enginetest::ScopedCategory;
using enginetest::ScopedEnv;
using enginetest::ScopedTimeZone;

// The five texts of a row, in the list's column order.
struct Texts {
    std::string name, folder, size, ext, date;
    bool operator==(const Texts&) const = default;
};

void PrintTo(const Texts& t, std::ostream* os) {
    *os << '[' << t.name << " | " << t.folder << " | " << t.size << " | " << t.ext << " | "
        << t.date << ']';
}

// What the per-row routines give for a file now.
Texts Expected(std::string_view path, platform::FileStatus status) {
    Texts t;
    t.name = mVespra::GetFileName(path);
    t.folder = std::string(path.substr(0, path.size() - t.name.size()));
    t.ext = mVespra::GetFileExt(t.name);
    if (status.Known()) {
        t.size = mVespra::SizeText(static_cast<std::uint64_t>(status.size));
        t.date = platform::FormatDefaultDateTime(status.mtime);
    }
    return t;
}

Texts Made(const mVespra::FileRows& rows, std::uint32_t row) {
    Texts t;
    t.name = rows.Name(row);
    t.folder = rows.Folder(row);
    rows.AppendSizeText(row, t.size);
    t.ext = rows.Extension(row);
    rows.AppendDateText(row, t.date);
    return t;
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Sizes around every unit boundary and the rounding of the hundredths.
const std::int64_t kSizes[] = {0,
                               1,
                               9,
                               10,
                               1023,
                               1024,
                               1025,
                               1029,
                               1030,
                               1535,
                               1536,
                               10239,
                               10240,
                               1048575,
                               1048576,
                               1048581,
                               2147483647,
                               2147483648LL,
                               4294967296LL,
                               9007199254740993LL,
                               kMax};

// Moments: midnight and one second either side, the ends of summer time in Europe and America,
// the year 1970 and before it, a leap day, far past and far future (ICU's own way).
const std::int64_t kMoments[] = {
    0,          -1,         1766361600,   1766361599,   1766361601,   1711846799,
    1711846800, 1730001599, 1730001600,   1710054000,   1730613600,   951782400,
    -707486400, 1712145600, -62135596801, -62135596800, 253402300799, 4102444800,
    1700000000, 1700000001};

// Names with and without dots, dot files, a trailing dot, mixed case, Chinese and bytes that are
// not UTF-8 on either side of the last dot.
const char* const kPaths[] = {
    "/docs/report.txt",
    "/docs/README",
    "/docs/archive.tar.gz",
    "/docs/.profile",
    "/docs/name.",
    "/docs/Photo.JpG",
    "/报告/年度报告.TXT",
    "/报告/说明",
    "/bad/\xff\xfe.t\xe4xt",
    "/bad/n\xc3.\xc3",
    "/bad/\xe6\x8a",
    "no-folder.c",
    "/",
    "/a/b/c/d/e/f/g/h/i.j",
    "/docs/report.txt",
    "/docs/ünïcödé.straße",
    "/x/..",
    "/x/a..b",
};

struct LocaleZone {
    const char* locale; // LC_ALL
    const char* zone;
};
const LocaleZone kSettings[] = {
    {"C", "UTC"},
    {"en_US.UTF-8", "America/New_York"},
    {"de_DE.UTF-8", "Europe/Berlin"},
    {"zh_CN.UTF-8", "Asia/Shanghai"},
    {"en_US.UTF-8", "Australia/Lord_Howe"},
    {"C", "CET-1CEST,M3.5.0,M10.5.0/3"},
};

// Each case: the same file texts through the rows and through the per-row routines.
TEST(FileRows, TextsEqualThePerRowTextsInEveryLocaleAndZone) {
    for (const LocaleZone& setting : kSettings) {
        ScopedCategory locale(LC_ALL, setting.locale);
        ASSERT_TRUE(locale.Ok()) << setting.locale
                                 << " is not installed; scripts/setup.sh makes it";
        ScopedTimeZone zone(setting.zone);
        SCOPED_TRACE(std::string(setting.locale) + " " + setting.zone);

        mVespra::FileRows rows;
        std::vector<Texts> expected;
        std::size_t i = 0;
        for (const char* path : kPaths) {
            for (const std::int64_t size : kSizes) {
                const std::int64_t moment = kMoments[i++ % std::size(kMoments)];
                const platform::FileStatus status{size, moment};
                rows.Add(path, status);
                expected.push_back(Expected(path, status));
            }
        }
        // Every moment with every size once more, in one folder.
        for (const std::int64_t moment : kMoments) {
            for (const std::int64_t size : {std::int64_t{5}, std::int64_t{1536}}) {
                rows.Add("/docs/report.txt", {size, moment});
                expected.push_back(Expected("/docs/report.txt", {size, moment}));
            }
        }
        // Files gone or not read: name, folder and type, no size or date.
        for (const std::int64_t gone :
             {platform::FileStatus::kGone, platform::FileStatus::kNotRead}) {
            rows.Add("/docs/gone.txt", {gone, 1700000000});
            expected.push_back(Expected("/docs/gone.txt", {gone, 1700000000}));
        }
        ASSERT_EQ(rows.Count(), expected.size());
        for (std::uint32_t row = 0; row < rows.Count(); ++row) {
            ASSERT_EQ(Made(rows, row), expected[row]) << "row " << row;
        }
    }
}

// The rows keep the locale and zone of the fill: texts asked for after a change of zone (also
// to one with the same abbreviations) or of locale are those of the moment the rows came in.
// A new set of rows then takes the new zone.
TEST(FileRows, TextsKeepTheZoneAndLocaleOfTheFill) {
    struct Step {
        const char* zone;
        const char* locale;
    };
    const Step kSteps[] = {
        {"Europe/Berlin", "C"},
        {"Europe/Paris", "de_DE.UTF-8"},
        {"Europe/Berlin", "C"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "zh_CN.UTF-8"},
        {"CET-1CEST,M4.1.0,M10.5.0/3", "C"},
        {"Asia/Shanghai", "en_US.UTF-8"},
    };
    const std::int64_t kMomentsHere[] = {-707486400, 1712145600, 1766361600, 1700000001};
    ScopedCategory outerLocale(LC_ALL, "C");
    ScopedTimeZone outerZone("UTC");
    // The zone set as a program sets it (TZ and tzset), and TZ changed alone.
    for (const bool callsTzset : {true, false}) {
        SCOPED_TRACE(callsTzset ? "with tzset" : "TZ alone");
        std::optional<mVespra::FileRows> before;
        std::vector<Texts> expectedBefore;
        for (const Step& step : kSteps) {
            SCOPED_TRACE(std::string(step.zone) + " " + step.locale);
            std::optional<ScopedTimeZone> zone;
            std::optional<ScopedEnv> tz;
            if (callsTzset) {
                zone.emplace(step.zone);
            } else {
                tz.emplace("TZ", step.zone);
            }
            ScopedCategory locale(LC_ALL, step.locale);
            ASSERT_TRUE(locale.Ok()) << step.locale;
            // The rows of the step before, read in this step's zone and locale.
            if (before) {
                for (std::uint32_t row = 0; row < before->Count(); ++row) {
                    EXPECT_EQ(Made(*before, row), expectedBefore[row]) << "row " << row;
                }
            }
            before.emplace();
            expectedBefore.clear();
            for (const std::int64_t moment : kMomentsHere) {
                before->Add("/d/f.txt", {1536, moment});
                expectedBefore.push_back(Expected("/d/f.txt", {1536, moment}));
            }
            for (std::uint32_t row = 0; row < before->Count(); ++row) {
                EXPECT_EQ(Made(*before, row), expectedBefore[row]) << "row " << row;
            }
        }
    }
}

// A status read later replaces the one not read.
TEST(FileRows, AStatusGivenLaterShowsItsSizeAndDate) {
    ScopedCategory locale(LC_ALL, "C");
    ScopedTimeZone zone("UTC");
    mVespra::FileRows rows;
    rows.Add("/d/late.txt", {platform::FileStatus::kNotRead, 0});
    EXPECT_EQ(Made(rows, 0), (Texts{"late.txt", "/d/", "", "TXT", ""}));
    rows.SetStatus(0, {2048, 1766361601});
    EXPECT_EQ(Made(rows, 0), (Texts{"late.txt", "/d/", "2.00KB", "TXT", "2025-12-22 00:00:01"}));
}

// Rows of one folder share one folder, rows of one extension one extension; a folder met
// again later gets another id with the same text.
TEST(FileRows, FoldersAndExtensionsAreKeptOnceARun) {
    mVespra::FileRows rows;
    for (const char* path : {"/a/x.txt", "/a/y.TXT", "/a/z.txt", "/b/x.txt", "/a/w"}) {
        rows.Add(path, {1, 0});
    }
    EXPECT_EQ(rows.Folders(), 3u);
    EXPECT_EQ(rows.FolderOf(0), rows.FolderOf(2));
    EXPECT_NE(rows.FolderOf(2), rows.FolderOf(3));
    EXPECT_EQ(rows.Folder(4), "/a/");
    EXPECT_EQ(rows.ExtensionOf(0), rows.ExtensionOf(2));
    EXPECT_EQ(rows.ExtensionOf(0), rows.ExtensionOf(3));
    EXPECT_EQ(rows.Extension(1), "TXT");
    EXPECT_EQ(rows.Extension(4), "W");
}

// Hundreds of extensions of every length, met again in another order: more than the table
// holds at first, so it grows while they come. Each row still shows its own, one id for each.
TEST(FileRows, EveryExtensionKeepsItsOwnTextAmongMany) {
    std::vector<std::string> names;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 300; ++i) {
            const int k = round == 1 ? 299 - i : (i * 7 + round) % 300;
            std::string ext = std::to_string(k * 37);
            ext.resize(static_cast<std::size_t>(k % 13), static_cast<char>('a' + k % 26));
            names.push_back("f" + std::to_string(i) + "." + ext);
        }
        names.push_back("dotless" + std::to_string(round));
        names.push_back("dotless0");
    }
    mVespra::FileRows rows;
    for (const std::string& name : names) {
        rows.Add("/d/" + name, {1, 0});
    }
    std::map<std::string, std::uint32_t> idOf;
    std::set<std::uint32_t> ids;
    for (std::uint32_t row = 0; row < names.size(); ++row) {
        const std::string ext = mVespra::GetFileExt(names[row]);
        ASSERT_EQ(rows.Extension(row), ext) << names[row];
        const auto [known, added] = idOf.emplace(ext, rows.ExtensionOf(row));
        EXPECT_EQ(known->second, rows.ExtensionOf(row)) << names[row];
        EXPECT_TRUE(!added || ids.insert(rows.ExtensionOf(row)).second) << names[row];
    }
}

// Times 2^31 s and more from the first file's are kept beside the rows; those just inside in
// the rows. Each shows its own date, the one the per-row routine gives.
TEST(FileRows, TimesAroundTheFarthestKeptInTheRowsShowTheirOwnDates) {
    ScopedCategory locale(LC_ALL, "C");
    ScopedTimeZone zone("UTC");
    const std::int64_t first = 1'700'000'000;
    const std::int64_t far = std::int64_t{1} << 31;
    mVespra::FileRows rows;
    const std::int64_t times[] = {first,           first - far, first - far + 1, first - far - 1,
                                  first + far - 1, first + far, first + far + 1, first - 2 * far};
    for (const std::int64_t t : times) {
        rows.Add("/d/f.txt", {1, t});
    }
    for (std::uint32_t row = 0; row < std::size(times); ++row) {
        EXPECT_EQ(rows.LocalTime(row), times[row]) << row;
        EXPECT_EQ(Made(rows, row), Expected("/d/f.txt", {1, times[row]})) << row;
    }
}

// Known sizes of one size text share one sort key, and sizes of two texts never do, across
// units.
TEST(FileRows, SizesShareASortKeyExactlyWhenTheyShareATextAcrossUnits) {
    ScopedCategory locale(LC_ALL, "C");
    const mVespra::FileRows rows;
    std::vector<std::int64_t> sizes = {-1,
                                       0,
                                       1,
                                       15,
                                       16,
                                       100,
                                       150,
                                       1023,
                                       1024,
                                       1025,
                                       1029,
                                       1030,
                                       1536,
                                       10240,
                                       102400,
                                       153600,
                                       1048576,
                                       1 << 30,
                                       std::int64_t{1} << 40,
                                       INT64_MAX};
    for (std::int64_t s = 0; s < 3000; s += 7) {
        sizes.push_back(s);
    }
    std::map<std::int64_t, std::string> textOfKey;
    std::map<std::string, std::int64_t> keyOfText;
    for (const std::int64_t size : sizes) {
        std::string text;
        rows.AppendSizeTextOf(size, text);
        const std::int64_t key = mVespra::FileRows::SizeTextKey(size);
        EXPECT_EQ(textOfKey.emplace(key, text).first->second, text) << size;
        EXPECT_EQ(keyOfText.emplace(text, key).first->second, key) << size;
    }
}

} // namespace
