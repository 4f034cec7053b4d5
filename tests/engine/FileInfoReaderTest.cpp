#include "TestSupport.h"

#include "engine/mVespra.h"
#include "engine/rows/FileInfoReader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using enginetest::ScopedLocale;
using enginetest::ScopedTimeZone;
using enginetest::TempDir;

// "f12": a folder's name. Appended rather than `"f" + std::to_string(n)`, which GCC 12 flags
// falsely in Release (-Wrestrict).
std::string Folder(int n) {
    std::string name = "f";
    name += std::to_string(n);
    return name;
}

std::string Show(const FileInfo& info) {
    return info.Folder + " | " + info.Name + " | " + info.Extension + " | " + info.SizeText +
           " | " + info.DateText;
}

// What the list showed before the reader: GetFileInfo by path, and a file gone by then with
// its name, folder and extension only.
std::vector<std::string> ByPath(const PathCollection& files) {
    std::vector<std::string> rows;
    for (std::size_t i = 1; i <= files.Count(); ++i) {
        const std::string path(files.Item(i));
        try {
            rows.push_back(Show(mVespra::GetFileInfo(path)));
        } catch (const std::system_error&) {
            FileInfo info;
            info.Name = mVespra::GetFileName(path);
            info.Folder = path.substr(0, path.size() - info.Name.size());
            info.Extension = mVespra::GetFileExt(info.Name);
            rows.push_back(Show(info));
        }
    }
    return rows;
}

std::vector<std::string> Read(const PathCollection& files,
                              const mVespra::FileStatuses* statuses = nullptr) {
    mVespra::FileInfoReader reader(files, statuses);
    std::vector<std::string> rows;
    FileInfo info;
    while (reader.Next(info)) {
        rows.push_back(Show(info));
    }
    EXPECT_FALSE(reader.Next(info)) << "stays at the end";
    return rows;
}

// A chain of folders deeper than the system takes in one path, with a file at the bottom.
std::string MakeDeepFile(const std::string& root) {
    const std::string name(200, 'd');
    int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    std::string path = root;
    for (int i = 0; i < 25; ++i) {
        mkdirat(dir, name.c_str(), 0755);
        const int next = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(dir);
        dir = next;
        path += name + "/";
    }
    close(openat(dir, "deep.txt", O_WRONLY | O_CREAT, 0644));
    close(dir);
    return path + "deep.txt";
}

class FileInfoReaderTest : public testing::Test {
protected:
    FileInfoReaderTest() : m_locale("C"), m_zone("UTC") {}

    // Every kind of entry a listing meets, in the order the walkers give: each folder's files
    // together, one folder's files met twice, and files gone since.
    void MakeFixture() {
        dir.MakeFolder("a");
        dir.MakeFolder("b");
        dir.MakeFolder("gone-folder");
        dir.MakeFile("a/report.txt", 1536);
        dir.MakeFile("a/README", 3);
        dir.MakeFile("a/archive.tar.gz", 1048576);
        dir.MakeFile("a/ends.with.", 1023);
        dir.MakeFile("a/报告.TXT", 1024);
        dir.MakeFile("a/bad\xff.d\xfe", 7);
        dir.MakeFile("a/.profile", 0);
        dir.MakeFile("a/gone.txt", 5);
        dir.MakeLink("a/link.bin", "report.txt");
        dir.MakeLink("a/dangling.bin", "no-such-file");
        dir.MakeFile("b/one.c", 10);
        dir.MakeFile("b/midnight.h", 11);
        dir.MakeFile("gone-folder/x.txt", 1);
        enginetest::SetModified(dir / "a/report.txt", 1705323600); // 2024-01-15 13:00:00
        enginetest::SetModified(dir / "a/README", 1705323600);     // the same second
        enginetest::SetModified(dir / "a/archive.tar.gz", 1705323601);
        enginetest::SetModified(dir / "b/midnight.h", 1705276800); // 2024-01-15 00:00:00
        for (const char* name :
             {"a/report.txt", "a/README", "a/archive.tar.gz", "a/ends.with.", "a/报告.TXT",
              "a/bad\xff.d\xfe", "a/.profile", "a/gone.txt", "a/link.bin", "a/dangling.bin"}) {
            files.Add(dir / name);
        }
        files.Add(dir / "b/one.c");
        files.Add(dir / "b/midnight.h");
        files.Add(dir / "a/report.txt"); // the first folder again
        files.Add(dir / "gone-folder/x.txt");
        files.Add(dir / "missing-folder/y.txt");
        files.Add(dir / "a//README"); // a doubled separator, as a typed folder may end
        files.Add(dir / "a/");        // names the folder itself
        files.Add(MakeDeepFile(dir.Path()));
        // Gone between the walk and the listing.
        std::filesystem::remove(dir / "a/gone.txt");
        std::filesystem::remove_all(dir / "gone-folder");
    }

    ScopedLocale m_locale;
    ScopedTimeZone m_zone;
    TempDir dir;
    PathCollection files;
};

TEST_F(FileInfoReaderTest, BothWaysGiveExactlyTheTextsOfAReadingByPath) {
    MakeFixture();
    const std::vector<std::string> expected = ByPath(files);
    ASSERT_EQ(expected.size(), files.Count());
    // The cases the fixture is there for, spelled out once (the date texts are the
    // formatter's, compared below).
    const auto dated = [](const std::string& text, const std::string& start) {
        return text.size() > start.size() && text.compare(0, start.size(), start) == 0;
    };
    EXPECT_TRUE(dated(expected[0], dir / "a/ | report.txt | TXT | 1.50KB | "));
    EXPECT_EQ(expected[7], dir / "a/ | gone.txt | TXT |  | ");
    EXPECT_TRUE(dated(expected[8], dir / "a/ | link.bin | BIN | 1.50KB | "));
    EXPECT_TRUE(dated(expected[9], dir / "a/ | dangling.bin | BIN | 12字节 | "));
    EXPECT_EQ(expected[13], dir / "gone-folder/ | x.txt | TXT |  | ");
    EXPECT_EQ(expected[14], dir / "missing-folder/ | y.txt | TXT |  | ");
    EXPECT_NE(expected.back().find("deep.txt | TXT | 0字节 | "), std::string::npos);
    EXPECT_NE(expected.back().back(), ' ');
    ASSERT_GT(std::string(files.Item(files.Count())).size(), static_cast<std::size_t>(PATH_MAX));

    EXPECT_EQ(Read(files), expected);
    // A status nobody read is asked by path; one too few statuses likewise.
    const mVespra::FileStatuses notRead(files.Count() - 1);
    EXPECT_EQ(Read(files, &notRead), expected);
}

// The statuses the reader threads read while walking give the texts a reading by path gives
// afterwards, links and dangling links included; a file gone before its folder was read is
// listed without size and date.
TEST_F(FileInfoReaderTest, TheReadersStatusesGiveTheTextsOfAReadingByPath) {
    MakeFixture();
    for (const bool subfolders : {true, false}) {
        SCOPED_TRACE(subfolders);
        PathCollection walked;
        mVespra::FileStatuses statuses;
        if (subfolders) {
            PathCollection folders;
            mVespra::WalkFolderTree(dir.Path(), "*.*", &walked, &folders, false, true, {},
                                    &statuses);
        } else {
            mVespra::ListFolderFiles(dir / "a", "*.*", walked, {}, &statuses);
        }
        ASSERT_EQ(statuses.size(), walked.Count());
        ASSERT_GE(walked.Count(), 9u);
        for (const platform::FileStatus& status : statuses) {
            EXPECT_NE(status.size, platform::FileStatus::kNotRead);
        }
        EXPECT_EQ(Read(walked, &statuses), ByPath(walked));
    }
}

TEST_F(FileInfoReaderTest, ManyFoldersAndFilesBeyondTheWindowKeepTheirOrder) {
    // More folders than are held open ahead, folders of one file, and a folder of thousands.
    for (int f = 0; f < 150; ++f) {
        const std::string folder = Folder(f);
        dir.MakeFolder(folder);
        const int count = f % 50 == 7 ? 1500 : f % 3;
        for (int i = 0; i < count; ++i) {
            const std::string file = folder + "/n" + std::to_string(i) + (i % 2 ? ".txt" : ".c");
            dir.MakeFile(file, static_cast<std::size_t>(i * 37));
            enginetest::SetModified(dir / file, 1705323600 + i / 3);
            files.Add(dir / file);
        }
        if (f % 10 == 0) {
            files.Add(dir / (folder + "/never-there"));
        }
    }
    ASSERT_GT(files.Count(), 4000u);
    const std::vector<std::string> expected = ByPath(files);
    EXPECT_EQ(Read(files), expected);
}

TEST_F(FileInfoReaderTest, PathsWithoutAFolderAreReadInTheCurrentFolder) {
    dir.MakeFile("README", 3);
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    files.Add("README");
    files.Add("gone");
    const std::vector<std::string> expected = ByPath(files);
    const std::vector<std::string> read = Read(files);
    std::filesystem::current_path(previous);
    EXPECT_EQ(expected[0].rfind(" | README | README | 3字节 | ", 0), 0u);
    EXPECT_EQ(expected[1], " | gone | GONE |  | ");
    EXPECT_EQ(read, expected);
}

TEST_F(FileInfoReaderTest, AnEmptyCollectionGivesNothing) {
    EXPECT_TRUE(Read(files).empty());
}

} // namespace
