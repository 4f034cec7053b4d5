#include "TestSupport.h"

#include "engine/mVespra.h"
#include "engine/platform/LocaleFormat.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <system_error>

#include <unistd.h>

namespace {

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

struct SizeCase {
    long long bytes;
    const char* fullStop;
    const char* comma;
};

TEST(FileInfo, SizeTextsUnderAFullStopAndACommaLocale) {
    TempDir dir;
    ScopedLocale german("de_DE.UTF-8");
    if (!german.Ok()) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    }
    for (const SizeCase& c :
         {SizeCase{0, "0字节", "0字节"}, SizeCase{1, "1字节", "1字节"},
          SizeCase{1023, "1023字节", "1023字节"}, SizeCase{1024, "1.00KB", "1,00KB"},
          SizeCase{1536, "1.50KB", "1,50KB"}, SizeCase{1048576, "1024.00KB", "1024,00KB"},
          SizeCase{1048576 + 5, "1024.00KB", "1024,00KB"}, SizeCase{1029, "1.00KB", "1,00KB"},
          SizeCase{1030, "1.01KB", "1,01KB"},
          SizeCase{3LL << 30, "3145728.00KB", "3145728,00KB"}}) {
        const std::string path = dir / std::to_string(c.bytes);
        enginetest::MakeSparseFile(path, c.bytes);
        EXPECT_EQ(mVespra::GetFileSizeText(path), c.comma) << c.bytes;
        {
            ScopedLocale english("en_US.UTF-8");
            ASSERT_TRUE(english.Ok());
            EXPECT_EQ(mVespra::GetFileSizeText(path), c.fullStop) << c.bytes;
            EXPECT_EQ(mVespra::GetFileInfo(path).SizeText, c.fullStop) << c.bytes;
        }
    }
}

TEST(FileInfo, FixedRoundsHalvesAwayFromZeroWithoutGrouping) {
    ScopedLocale english("en_US.UTF-8");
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

struct DateCase {
    const char* locale;
    const char* tz;
    long long unixSeconds;
    const char* text;
};

TEST(FileInfo, DateTextInTheLocalesFormats) {
    // 2024-03-05 14:05:09 UTC, and midnight of that day in the zone of the case.
    const long long afternoon = 1709647509;
    const long long midnightUtc = 1709596800;
    TempDir dir;
    dir.MakeFile("stamped.txt");
    for (const DateCase& c : {
             DateCase{"C", "UTC", afternoon, "03/05/24 14:05:09"},
             DateCase{"C", "UTC", midnightUtc, "03/05/24"},
             DateCase{"C", "XYZ-8", midnightUtc - 8 * 3600, "03/05/24"},
             DateCase{"C", "XYZ-8", midnightUtc, "03/05/24 08:00:00"},
             DateCase{"en_US.UTF-8", "UTC", afternoon, "03/05/2024 02:05:09 PM"},
             DateCase{"de_DE.UTF-8", "UTC", afternoon, "05.03.2024 14:05:09"},
             DateCase{"de_DE.UTF-8", "UTC", midnightUtc, "05.03.2024"},
             DateCase{"zh_CN.UTF-8", "UTC", afternoon, "2024年03月05日 14时05分09秒"},
         }) {
        ScopedLocale locale(c.locale);
        if (!locale.Ok()) {
            ADD_FAILURE() << c.locale << " is not installed";
            continue;
        }
        ScopedTimeZone zone(c.tz);
        enginetest::SetModified(dir / "stamped.txt", c.unixSeconds);
        EXPECT_EQ(mVespra::GetFileInfo(dir / "stamped.txt").DateText, c.text)
            << c.locale << " " << c.tz;
    }
}

TEST(FileInfo, DateTextIsTheLocalTimeOfTheStampedMoment) {
    // Central European time: +1 in winter, +2 in summer, whatever the offset is today.
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    TempDir dir;
    dir.MakeFile("f");
    enginetest::SetModified(dir / "f", 1705320000); // 2024-01-15 12:00:00 UTC
    EXPECT_EQ(mVespra::GetFileInfo(dir / "f").DateText, "01/15/24 13:00:00");
    enginetest::SetModified(dir / "f", 1720958400); // 2024-07-14 12:00:00 UTC
    EXPECT_EQ(mVespra::GetFileInfo(dir / "f").DateText, "07/14/24 14:00:00");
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
