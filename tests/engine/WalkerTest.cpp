#include "TestSupport.h"

#include "engine/mVespra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using enginetest::Items;
using enginetest::TempDir;
using Paths = std::vector<std::string>;

std::vector<std::string> Sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return items;
}

// The walk as the description tells it, recursive and by path, with readdir's order and
// std::filesystem for the entry types: an independent account of what the walker must give.
std::int64_t ReferenceWalk(const std::string& folder, Paths* files, Paths* folders,
                           bool foldersOnly, bool alsoFolders) {
    std::int64_t count = 0;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return 0;
    }
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string path = folder + name;
        std::error_code error;
        const bool link = std::filesystem::is_symlink(path, error);
        const bool isFolder = std::filesystem::is_directory(path, error);
        if (isFolder) {
            if (name[0] == '.' || link) {
                continue;
            }
            if (foldersOnly || alsoFolders) {
                folders->push_back(path + "/");
            }
            count += 1 + ReferenceWalk(path + "/", files, folders, foldersOnly, false);
        } else if (!(foldersOnly && !alsoFolders)) {
            files->push_back(path);
        }
    }
    closedir(dir);
    return count;
}

// The start folder with files, subfolders A and B, and C inside A.
class AbcTree : public testing::Test {
protected:
    void SetUp() override {
        dir.MakeFile("top1.txt");
        dir.MakeFile("top2.dat");
        dir.MakeFolder("A");
        dir.MakeFile("A/a.txt");
        dir.MakeFolder("A/C");
        dir.MakeFile("A/C/c.txt");
        dir.MakeFolder("B");
        dir.MakeFile("B/b.dat");
    }
    bool AComesBeforeB() {
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            const std::string name = entry.path().filename().string();
            if (name == "A" || name == "B") {
                return name == "A";
            }
        }
        return true;
    }
    TempDir dir;
};

TEST_F(AbcTree, GatheringFoldersGivesEveryFolderDepthFirst) {
    PathCollection folders;
    EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", nullptr, &folders, true, false), 3);
    Paths expected = AComesBeforeB() ? Paths{dir / "A/", dir / "A/C/", dir / "B/"}
                                     : Paths{dir / "B/", dir / "A/", dir / "A/C/"};
    EXPECT_EQ(Items(folders), expected);
}

TEST_F(AbcTree, StarDotStarSearchGivesAllFilesAndTheFirstLevelFolders) {
    PathCollection files, folders;
    EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", &files, &folders, false, true), 3);
    EXPECT_EQ(Sorted(Items(folders)), (Paths{dir / "A/", dir / "B/"}));
    EXPECT_EQ(Sorted(Items(files)), Sorted({dir / "top1.txt", dir / "top2.dat", dir / "A/a.txt",
                                            dir / "A/C/c.txt", dir / "B/b.dat"}));
}

TEST_F(AbcTree, TheFourFlagCombinationsMatchTheReferenceWalk) {
    // Extra entries that the rules pass by: dot folders, dot files, links.
    dir.MakeFolder(".git");
    dir.MakeFile(".git/config");
    dir.MakeFolder("A/.cache");
    dir.MakeFile("A/.cache/blob");
    dir.MakeFile("A/.dotfile");
    dir.MakeLink("A/C/loop", "..");
    dir.MakeLink("link-to-B", "B");
    dir.MakeLink("link-to-file", "top1.txt");
    dir.MakeLink("dangling", "nowhere");
    for (const bool foldersOnly : {false, true}) {
        for (const bool alsoFolders : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "foldersOnly " << foldersOnly << " alsoFolders " << alsoFolders);
            PathCollection files, folders;
            files.Add("kept-1");
            const std::int64_t count = mVespra::WalkFolderTree(dir.Path(), "*.*", &files, &folders,
                                                               foldersOnly, alsoFolders);
            Paths expectedFiles = {"kept-1"}, expectedFolders;
            EXPECT_EQ(count, ReferenceWalk(dir.Path(), &expectedFiles, &expectedFolders,
                                           foldersOnly, alsoFolders));
            EXPECT_EQ(count, 3);
            EXPECT_EQ(Items(files), expectedFiles);
            EXPECT_EQ(Items(folders), expectedFolders);
            for (const std::string& path : Items(files)) {
                EXPECT_EQ(path.find("/."), path.find("/.dotfile")) << "nothing from a dot folder";
                EXPECT_EQ(path.find("loop"), std::string::npos);
            }
        }
    }
}

TEST_F(AbcTree, DotFilesAreFilesAndLinksToFilesAreListed) {
    dir.MakeFile(".profile");
    dir.MakeLink("link-to-file", "top1.txt");
    dir.MakeLink("dangling", "nowhere");
    dir.MakeLink("link-to-A", "A");
    PathCollection files;
    mVespra::WalkFolderTree(dir.Path(), "*.*", &files, nullptr, false, false);
    const Paths items = Items(files);
    for (const char* name : {".profile", "link-to-file", "dangling"}) {
        EXPECT_EQ(std::count(items.begin(), items.end(), dir / name), 1) << name;
    }
    EXPECT_EQ(std::count(items.begin(), items.end(), dir / "link-to-A"), 0)
        << "a link to a folder is neither walked nor listed as a file";
    EXPECT_EQ(items.size(), 8u);
}

TEST_F(AbcTree, CollectionsTheFlagsDoNotSelectAreNeverTouched) {
    PathCollection folders;
    EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", nullptr, &folders, true, false), 3);
    PathCollection files;
    EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", &files, nullptr, false, false), 3);
    EXPECT_EQ(files.Count(), 5u);
    EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", nullptr, nullptr, true, false), 3);
}

TEST_F(AbcTree, FolderTextGetsExactlyOneSeparator) {
    std::string folder = dir.Path();
    folder.pop_back();
    for (const std::string& given : {folder, dir.Path()}) {
        PathCollection files;
        EXPECT_EQ(mVespra::ListFolderFiles(given, "top1.txt", files), 1);
        EXPECT_EQ(files.Item(1), dir / "top1.txt");
        PathCollection folders;
        mVespra::WalkFolderTree(given, "*.*", nullptr, &folders, true, false);
        EXPECT_EQ(Sorted(Items(folders)), Sorted({dir / "A/", dir / "A/C/", dir / "B/"}));
    }
}

TEST_F(AbcTree, ListFolderFilesAddsToWhatTheCollectionHeld) {
    dir.MakeFolder("folder.txt");
    PathCollection files;
    files.Add("one");
    files.Add("two");
    files.Add("three");
    EXPECT_EQ(mVespra::ListFolderFiles(dir.Path(), "*.*", files), 5);
    EXPECT_EQ(Sorted(Items(files)),
              Sorted({"one", "two", "three", dir / "top1.txt", dir / "top2.dat"}));
    EXPECT_EQ(mVespra::ListFolderFiles(dir.Path(), "*.txt", files), 6)
        << "a folder whose name matches is never listed";
    EXPECT_EQ(mVespra::ListFolderFiles(dir / "missing", "*.*", files), 6);
}

TEST_F(AbcTree, APatternChoosesTheFoldersThatAreDescendedInto) {
    dir.MakeFolder("notes.txt");
    dir.MakeFile("notes.txt/inner.txt");
    dir.MakeFile("notes.txt/inner.dat");
    dir.MakeFolder("notes.txt/deeper.txt");
    dir.MakeFile("notes.txt/deeper.txt/deep.txt");
    PathCollection files, folders;
    EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.txt", &files, &folders, false, true), 2);
    EXPECT_EQ(Items(folders), Paths{dir / "notes.txt/"});
    EXPECT_EQ(Sorted(Items(files)), Sorted({dir / "top1.txt", dir / "notes.txt/inner.txt",
                                            dir / "notes.txt/deeper.txt/deep.txt"}));
}

TEST_F(AbcTree, TheProgressHookSeesEveryFolderEntered) {
    Paths entered;
    const mVespra::ProgressHook hook = [&](std::string_view folder) {
        entered.emplace_back(folder);
    };
    PathCollection files;
    mVespra::WalkFolderTree(dir.Path(), "*.*", &files, nullptr, false, false, hook);
    EXPECT_EQ(Sorted(entered), Sorted({dir.Path(), dir / "A/", dir / "A/C/", dir / "B/"}));
    entered.clear();
    mVespra::ListFolderFiles(dir / "A", "*.*", files, hook);
    EXPECT_EQ(entered, Paths{dir / "A/"});
}

TEST(Walker, MissingStartFolderContributesNothing) {
    TempDir dir;
    PathCollection files, folders;
    EXPECT_EQ(mVespra::WalkFolderTree(dir / "absent", "*.*", &files, &folders, false, true), 0);
    EXPECT_EQ(files.Count() + folders.Count(), 0u);
}

TEST(Walker, UnreadableFolderIsCountedButContributesNothing) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not hold for root";
    }
    TempDir dir;
    dir.MakeFolder("closed");
    dir.MakeFile("closed/secret.txt");
    chmod((dir / "closed").c_str(), 0);
    PathCollection files, folders;
    EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", &files, &folders, true, false), 1);
    EXPECT_EQ(Items(folders), Paths{dir / "closed/"});
    chmod((dir / "closed").c_str(), 0755);
}

TEST(Walker, AFolderThatVanishesAfterItsParentWasReadIsCountedButContributesNothing) {
    TempDir dir;
    dir.MakeFolder("gone");
    dir.MakeFile("gone/inside.txt");
    dir.MakeFolder("kept");
    dir.MakeFile("kept/inside.txt");
    // The hook runs once the start folder's entries are read: "gone" is still among them.
    bool removed = false;
    const mVespra::ProgressHook hook = [&](std::string_view) {
        if (!removed) {
            enginetest::RemoveTree(dir / "gone");
            removed = true;
        }
    };
    PathCollection files, folders;
    EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", &files, &folders, false, true, hook), 2);
    EXPECT_EQ(Sorted(Items(folders)), (Paths{dir / "gone/", dir / "kept/"}));
    EXPECT_EQ(Items(files), Paths{dir / "kept/inside.txt"});
}

TEST(Walker, OddNamesKeepTheirBytes) {
    TempDir dir;
    const Paths names = {"-",      "(",        "\\",          "line\nbreak",         " lead",
                         "trail ", "报告.TXT", "bad\xff\xfe", std::string(255, 'x'), "*",
                         "?"};
    for (const std::string& name : names) {
        dir.MakeFile(name);
    }
    dir.MakeFolder("文件夹");
    dir.MakeFile("文件夹/内容.txt");
    PathCollection files;
    mVespra::WalkFolderTree(dir.Path(), "*.*", &files, nullptr, false, false);
    Paths expected;
    for (const std::string& name : names) {
        expected.push_back(dir / name);
    }
    expected.push_back(dir / "文件夹/内容.txt");
    EXPECT_EQ(Sorted(Items(files)), Sorted(expected));
}

// Builds a chain of nested folders by descriptor, so its path may grow past any limit, with one
// file at every level.
void MakeChain(const std::string& root, const std::string& name, int depth) {
    int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    for (int i = 0; i < depth; ++i) {
        const int file = openat(dir, "f.txt", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(file, 0);
        close(file);
        ASSERT_EQ(mkdirat(dir, name.c_str(), 0755), 0) << std::strerror(errno);
        const int next = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(dir);
        ASSERT_GE(next, 0);
        dir = next;
    }
    close(dir);
}

TEST(Walker, PathsLongerThanTheSystemLimitAreWalkedAndListed) {
    TempDir dir;
    const std::string name(200, 'n');
    constexpr int kDepth = 30; // about 6,000 bytes of path
    MakeChain(dir.Path(), name, kDepth);
    PathCollection files, folders;
    EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", &files, &folders, false, true), kDepth);
    ASSERT_EQ(files.Count(), static_cast<std::size_t>(kDepth));
    const std::string deepest(files.Item(kDepth));
    EXPECT_GT(deepest.size(), static_cast<std::size_t>(PATH_MAX));
    EXPECT_EQ(deepest.size(), dir.Path().size() + (kDepth - 1) * (name.size() + 1) + 5);

    // The deep folder can be listed and its file described by path alone.
    const std::string folder = deepest.substr(0, deepest.size() - 5);
    PathCollection listed;
    EXPECT_EQ(mVespra::ListFolderFiles(folder, "*.txt", listed), 1);
    EXPECT_EQ(listed.Item(1), deepest);
    EXPECT_EQ(mVespra::GetFileInfo(deepest).SizeText, "0字节");
}

TEST(Walker, TreesDeeperThanTheOpenFileLimitAreWalkedCompletely) {
    TempDir dir;
    constexpr int kDepth = 300;
    MakeChain(dir.Path(), "d", kDepth);
    PathCollection all;
    ASSERT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", &all, nullptr, false, false), kDepth);
    const Paths expected = Items(all);

    // In a child process with room for only a handful of open files.
    const auto walkWithFewFiles = [&] {
        const rlimit low = {12, 12};
        setrlimit(RLIMIT_NOFILE, &low);
        PathCollection files, folders;
        const std::int64_t count =
            mVespra::WalkFolderTree(dir.Path(), "*.*", &files, &folders, true, true);
        PathCollection again;
        mVespra::WalkFolderTree(dir.Path(), "*.*", &again, nullptr, false, false);
        const bool ok = count == kDepth && folders.Count() == kDepth && Items(again) == expected;
        _exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(walkWithFewFiles(), testing::ExitedWithCode(0), "");
}

TEST(Walker, CountsPastTheRangeOfSixteenBits) {
    TempDir dir;
    // 182 folders of 181 each: 33,124 folders, past 32,767.
    for (int i = 0; i < 182; ++i) {
        const std::string top = "t" + std::to_string(i);
        dir.MakeFolder(top);
        for (int j = 0; j < 181; ++j) {
            ASSERT_EQ(mkdir((dir / (top + "/" + std::to_string(j))).c_str(), 0755), 0);
        }
    }
    PathCollection folders;
    EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", nullptr, &folders, true, false), 33124);
    EXPECT_EQ(folders.Count(), 33124u);
}

TEST(Walker, KernelPseudoFileSystemsAreNotEntered) {
    struct stat info;
    if (stat("/proc/self", &info) != 0) {
        GTEST_SKIP() << "no /proc";
    }
    // A walk of "/" that the pattern limits to the one folder "proc".
    PathCollection folders;
    EXPECT_EQ(mVespra::WalkFolderTree("/", "proc", nullptr, &folders, true, false), 0);
    EXPECT_TRUE(Items(folders).empty()) << "/proc is neither collected nor counted";
}

} // namespace
