/*
 * Runs the walkers, the folder lister and the whole search over trees built in temporary folders,
 * and compares the paths, counts, statuses and hook calls with fixed lists or with a separate
 * account of the same tree. The walks append to collections, or to rows, and return how many
 * folders they entered below the start folder. A search with subfolders takes one of two ways: a
 * single walk for "*.*", or a pass that gathers folders followed by a listing of each. Results are
 * sorted before comparison where only the content matters, and left unsorted where the order is
 * part of what is tested. Tests that change process-wide state, such as the current folder or the
 * before-read hook, put it back before they end.
 */
#include "TestSupport.h"

#include "engine/mVespra.h"
#include "engine/readers/FolderReaders.h"
#include "engine/rows/FileRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using enginetest::Items;
using enginetest::MakeChain;
using enginetest::TempDir;
using Paths = std::vector<std::string>;

// Takes its list by value, so the caller's stays in the order it came. It is used where the file
// system's own order may differ from the order written in the test.
std::vector<std::string> Sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return items;
}

// The walk as the description tells it, recursive and by path, with readdir's order and
// std::filesystem for the entry types: an independent account of what the walker must give.
std::int64_t ReferenceWalk(const std::string& folder, Paths* files, Paths* folders,
                           bool foldersOnly, bool alsoFolders) {
    std::int64_t count = 0;
    // A folder that cannot be opened adds nothing of its own, but the caller has already counted
    // it by the "1 +" below.
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return 0;
    }
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string path = folder + name;
        std::error_code error;
        // The error_code forms do not throw on a dangling link. is_directory follows links and
        // gives false for it, so a dangling link ends up among the files.
        const bool link = std::filesystem::is_symlink(path, error);
        const bool isFolder = std::filesystem::is_directory(path, error);
        if (isFolder) {
            // The dot test also drops readdir's "." and "..", without which the recursion would go
            // round in the same folder.
            if (name[0] == '.' || link) {
                continue;
            }
            if (foldersOnly || alsoFolders) {
                folders->push_back(path + "/");
            }
            // alsoFolders goes down as false, so without foldersOnly just the start folder's own
            // subfolders are gathered. The count takes in every level: A with C below it gives 2
            // and B gives 1, so the AbcTree makes 3.
            count += 1 + ReferenceWalk(path + "/", files, folders, foldersOnly, false);
        } else if (!(foldersOnly && !alsoFolders)) {
            // With both flags set, files are taken from the start folder alone, because the
            // recursion passes alsoFolders as false and this branch is then skipped.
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
    // Asks the file system which of the two it returns first. That order is not alphabetical by
    // any rule, and the walk follows it.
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

// What a search hands on: the folders it names and how often it reports progress.
class RecordingSink final : public mVespra::SearchSink {
public:
    // The flag is what the sink answers when asked whether it wants progress. The same search can
    // thus be run both ways and its rows compared.
    explicit RecordingSink(bool follows) : m_follows(follows) {}
    bool FollowsProgress() const override { return m_follows; }
    // Stores a copy of the text, so the record does not depend on the view staying valid after the
    // call.
    void FolderNamed(std::string_view folder) override { named.emplace_back(folder); }
    void Progress(std::string_view) override { ++progress; }
    Paths named;
    int progress = 0;

private:
    bool m_follows;
};

Paths RowPaths(const mVespra::FileRows& rows) {
    Paths paths;
    for (std::uint32_t row = 0; row < rows.Count(); ++row) {
        // The folder part of a row ends in its separator, so joining the two parts gives the full
        // path. Rows count from 0, unlike the items of a PathCollection, which count from 1.
        paths.push_back(std::string(rows.Folder(row)) + std::string(rows.Name(row)));
    }
    return paths;
}

// The one search of the window gives, for every way a pattern is walked, the rows the walkers
// give, in their order, each with its status; and it names the folders only in a folder pass.
TEST_F(AbcTree, TheSearchGivesTheRowsOfTheWalkersForEveryPattern) {
    // The start folder without its final separator. The search names it first, spelled as it was
    // given, while the folders below it come with a separator.
    const std::string root = dir.Path().substr(0, dir.Path().size() - 1);
    PathCollection allFolders;
    mVespra::WalkFolderTree(root, "*.*", nullptr, &allFolders, true, false);
    Paths foldersNamed{root};
    for (const std::string& folder : Items(allFolders)) {
        foldersNamed.push_back(folder);
    }
    struct Case {
        const char* pattern;
        bool subfolders;
        bool named; // the folder pass names the folders
    };
    // Only a pattern other than "*.*" with subfolders needs a folder pass, so only those cases
    // expect names. The blanks around " *.* " must not push it into that group.
    const Case cases[] = {{"*.txt", false, false}, {"*.*", false, false},   {" *.* ", true, false},
                          {"*.txt", true, true},   {"C/*.txt", true, true}, {"*.dat", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + (c.subfolders ? ", subfolders" : ""));
        // The walkers' own account: each folder listed in the order the folder pass gives.
        PathCollection files;
        mVespra::FileStatuses statuses;
        if (!c.subfolders) {
            mVespra::ListFolderFiles(root, c.pattern, files, {}, &statuses);
        } else if (!c.named) {
            // Walks with the plain "*.*" although the case's pattern has blanks around it: the
            // search is expected to treat the two alike.
            mVespra::WalkFolderTree(root, "*.*", &files, nullptr, false, true, {}, &statuses);
        } else {
            PathCollection folders;
            // The start folder is added by hand, because WalkFolders gathers only what lies below
            // it and the start folder's own files would otherwise be missing.
            folders.Add(root);
            mVespra::WalkFolders(root, folders, nullptr);
            mVespra::FolderLister().ListAll(folders, c.pattern, files, &statuses);
        }
        // Following progress may change how often the sink is called, but not the rows, their
        // order, the folder count or the names.
        for (const bool follows : {false, true}) {
            RecordingSink sink(follows);
            const mVespra::SearchResult found =
                mVespra::SearchFiles(root, c.pattern, c.subfolders, sink);
            ASSERT_NE(found.rows, nullptr);
            EXPECT_EQ(RowPaths(*found.rows), Items(files));
            // Three folders are entered below the start folder: A, A/C and B. A search without
            // subfolders enters none and reports 0.
            EXPECT_EQ(found.folders, c.subfolders ? 3 : 0);
            EXPECT_EQ(sink.named, c.named ? foldersNamed : Paths{});
            // Tests both directions: at least one call when the sink follows progress, and none at
            // all when it does not.
            EXPECT_EQ(sink.progress > 0, follows);
            for (std::uint32_t row = 0; row < found.rows->Count(); ++row) {
                EXPECT_EQ(found.rows->Size(row), statuses.at(row).size);
            }
        }
    }
}

TEST_F(AbcTree, GatheringFoldersGivesEveryFolderDepthFirst) {
    PathCollection folders;
    EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", nullptr, &folders, true, false), 3);
    // Only the order of A and B depends on the file system. C has to come directly after A in
    // both, since a folder's subtree is finished before its next sibling.
    Paths expected = AComesBeforeB() ? Paths{dir / "A/", dir / "A/C/", dir / "B/"}
                                     : Paths{dir / "B/", dir / "A/", dir / "A/C/"};
    EXPECT_EQ(Items(folders), expected);
}

TEST_F(AbcTree, StarDotStarSearchGivesAllFilesAndTheFirstLevelFolders) {
    PathCollection files, folders;
    // A/C is counted and its file is listed, but it is not collected: the folders gathered here
    // are the first level alone, so 3 are counted and 2 collected.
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
    // This link leads from C back up to A. A walk that followed it would come round to C again and
    // list paths with "loop" in them.
    dir.MakeLink("A/C/loop", "..");
    dir.MakeLink("link-to-B", "B");
    dir.MakeLink("link-to-file", "top1.txt");
    dir.MakeLink("dangling", "nowhere");
    for (const bool foldersOnly : {false, true}) {
        for (const bool alsoFolders : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "foldersOnly " << foldersOnly << " alsoFolders " << alsoFolders);
            PathCollection files, folders;
            // An item put in beforehand shows that the walk appends and does not clear. The
            // expected list starts with the same item.
            files.Add("kept-1");
            const std::int64_t count = mVespra::WalkFolderTree(dir.Path(), "*.*", &files, &folders,
                                                               foldersOnly, alsoFolders);
            Paths expectedFiles = {"kept-1"}, expectedFolders;
            EXPECT_EQ(count, ReferenceWalk(dir.Path(), &expectedFiles, &expectedFolders,
                                           foldersOnly, alsoFolders));
            // The dot folders and links added above leave the count at the 3 folders of the plain
            // tree, whatever the flags.
            EXPECT_EQ(count, 3);
            EXPECT_EQ(Items(files), expectedFiles);
            EXPECT_EQ(Items(folders), expectedFolders);
            for (const std::string& path : Items(files)) {
                // The two positions agree when a path has no "/." at all, and when its first one
                // is that of .dotfile. For ".git/config" the first search finds a position and the
                // second finds none, so the check fails.
                EXPECT_EQ(path.find("/."), path.find("/.dotfile")) << "nothing from a dot folder";
                EXPECT_EQ(path.find("loop"), std::string::npos);
            }
        }
    }
}

TEST_F(AbcTree, AWalkIntoRowsGivesThePathsAndStatusesOfAWalkIntoPaths) {
    // What the rule passes by, files of several sizes, and folders entered after some of their
    // parent's files, so that one folder's files come in two runs.
    dir.MakeFolder(".git");
    dir.MakeFile(".git/config");
    dir.MakeFile("A/.dotfile", 3000);
    dir.MakeFile("A/big.bin", 5000);
    dir.MakeFile("A/C/d", 17);
    dir.MakeLink("link-to-B", "B");
    dir.MakeLink("dangling", "nowhere");
    // Files and subfolders of B are made in turn, with sizes from 0 to 39 bytes, so a status that
    // slips by one row shows as a different size.
    for (int i = 0; i < 40; ++i) {
        dir.MakeFile("B/f" + std::to_string(i) + ".log", static_cast<std::size_t>(i));
        dir.MakeFolder("B/s" + std::to_string(i));
        dir.MakeFile("B/s" + std::to_string(i) + "/x.txt", 1);
    }
    for (const bool alsoFolders : {false, true}) {
        SCOPED_TRACE(testing::Message() << "alsoFolders " << alsoFolders);
        PathCollection files, folders, rowFolders;
        mVespra::FileStatuses statuses;
        const std::int64_t count = mVespra::WalkFolderTree(dir.Path(), "*.*", &files, &folders,
                                                           false, alsoFolders, {}, &statuses);
        mVespra::FileRows rows;
        EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", rows, &rowFolders, alsoFolders),
                  count);
        EXPECT_EQ(Items(rowFolders), Items(folders));
        mVespra::FileRows expected;
        ASSERT_EQ(rows.Count(), files.Count());
        ASSERT_EQ(statuses.size(), files.Count());
        for (std::uint32_t row = 0; row < rows.Count(); ++row) {
            // The collection counts from 1 and the rows from 0, so row 0 is compared with item 1.
            const std::string path(files.Item(row + std::size_t{1}));
            // Builds a second set of rows from the path and status of the other walk. Extension,
            // size and time are then compared between two sets filled in different ways.
            expected.Add(path, statuses[row]);
            EXPECT_EQ(std::string(rows.Folder(row)) + std::string(rows.Name(row)), path);
            EXPECT_EQ(rows.Extension(row), expected.Extension(row)) << path;
            EXPECT_EQ(rows.Size(row), expected.Size(row)) << path;
            EXPECT_EQ(rows.LocalTime(row), expected.LocalTime(row)) << path;
        }
        EXPECT_EQ(rows.Folders(), expected.Folders());
        EXPECT_EQ(rows.NotRead(), expected.NotRead());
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
    // The five files of the tree plus .profile, link-to-file and dangling. The link to A is the
    // one new entry left out.
    EXPECT_EQ(items.size(), 8u);
}

TEST_F(AbcTree, CollectionsTheFlagsDoNotSelectAreNeverTouched) {
    PathCollection folders;
    // A null pointer stands for the collection that the flags do not select. The walk has to do
    // without it and still return the full count.
    EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", nullptr, &folders, true, false), 3);
    PathCollection files;
    EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", &files, nullptr, false, false), 3);
    EXPECT_EQ(files.Count(), 5u);
    // With neither collection given, the walk serves purely to count the folders.
    EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", nullptr, nullptr, true, false), 3);
}

TEST_F(AbcTree, FolderTextGetsExactlyOneSeparator) {
    std::string folder = dir.Path();
    // dir.Path() ends in a separator, so removing the last character gives the other spelling.
    // Both must produce the same paths, with no separator missing or doubled.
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
    // The return value is the size of the whole collection and not the number added: 3 held plus 2
    // files makes 5. The "*.txt" listing then adds top1.txt a second time for 6, and the missing
    // folder leaves it at 6.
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
    // A and B do not match "*.txt", so they are not entered and a.txt stays out although its own
    // name matches. notes.txt and deeper.txt are entered and make the count 2, while only the
    // first-level one is collected.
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
    // While a reader is still at a folder the hook is told it again, every few milliseconds.
    const auto once = [&] {
        // Removes repeats that stand next to each other. A folder reported again after another one
        // would remain and make the comparison fail.
        entered.erase(std::unique(entered.begin(), entered.end()), entered.end());
        return entered;
    };
    mVespra::WalkFolderTree(dir.Path(), "*.*", &files, nullptr, false, false, hook);
    EXPECT_EQ(Sorted(once()), Sorted({dir.Path(), dir / "A/", dir / "A/C/", dir / "B/"}));
    // Starts the second record afresh, so that it shows what the flat listing reports and nothing
    // from the walk.
    entered.clear();
    mVespra::ListFolderFiles(dir / "A", "*.*", files, hook);
    EXPECT_EQ(once(), Paths{dir / "A/"});
}

TEST(Walker, MissingStartFolderContributesNothing) {
    TempDir dir;
    PathCollection files, folders;
    // A start folder that is not there gives a count of 0 and leaves both collections empty,
    // without an exception.
    EXPECT_EQ(mVespra::WalkFolderTree(dir / "absent", "*.*", &files, &folders, false, true), 0);
    EXPECT_EQ(files.Count() + folders.Count(), 0u);
}

TEST(Walker, AFolderThatVanishesAfterItsParentWasReadIsCountedButContributesNothing) {
    TempDir dir;
    dir.MakeFolder("gone");
    dir.MakeFile("gone/inside.txt");
    dir.MakeFolder("kept");
    dir.MakeFile("kept/inside.txt");
    // Removed just before a reader opens it: the start folder's entries still name it.
    const std::string gone = dir / "gone";
    platform::FolderReaders::SetBeforeRead([&](std::string_view path) {
        // Compares only the beginning of the path, so it matches whether or not the path ends in a
        // separator, and also for anything below the folder.
        if (path.substr(0, gone.size()) == gone) {
            enginetest::RemoveTree(gone);
        }
    });
    PathCollection files, folders;
    // Both folders count, because the start folder had already listed them when gone was removed.
    // Only its content is missing from the files.
    EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", &files, &folders, false, true), 2);
    // The hook is process-wide and holds references to this test's locals. Left in place, a later
    // walk would call it after they are gone.
    platform::FolderReaders::SetBeforeRead({});
    EXPECT_EQ(Sorted(Items(folders)), (Paths{dir / "gone/", dir / "kept/"}));
    EXPECT_EQ(Items(files), Paths{dir / "kept/inside.txt"});
}

TEST(Walker, OddNamesKeepTheirBytes) {
    TempDir dir;
    // The wildcard characters, the line break, the outer blanks and the bytes that are not valid
    // UTF-8 must all come back unchanged. The name of 255 bytes is the longest that the usual
    // Linux file systems take.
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

TEST(Walker, PathsLongerThanTheSystemLimitAreWalkedAndListed) {
    TempDir dir;
    const std::string name(200, 'n');
    constexpr int kDepth = 30; // about 6,000 bytes of path
    MakeChain(dir.Path(), name, kDepth);
    PathCollection files, folders;
    EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", &files, &folders, false, true), kDepth);
    // One file for each of the 30 levels, the start folder included. The last folder of the chain
    // therefore has none.
    ASSERT_EQ(files.Count(), static_cast<std::size_t>(kDepth));
    // The file of the deepest level, wherever the file system lists it among its folder.
    const Paths all = Items(files);
    // Each level makes the path longer, so the longest path is the deepest file.
    const std::string deepest = *std::max_element(
        all.begin(), all.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    EXPECT_GT(deepest.size(), static_cast<std::size_t>(PATH_MAX));
    // The deepest file lies 29 folders down: 29 times 201 bytes for a name and its separator is
    // 5,829, and the file's own name adds 5, on top of the start folder's path.
    EXPECT_EQ(deepest.size(), dir.Path().size() + (kDepth - 1) * (name.size() + 1) + 5);

    // The deep folder can be listed and its file described by path alone.
    const std::string folder = deepest.substr(0, deepest.size() - 5);
    PathCollection listed;
    EXPECT_EQ(mVespra::ListFolderFiles(folder, "*.txt", listed), 1);
    EXPECT_EQ(listed.Item(1), deepest);
    EXPECT_EQ(mVespra::GetFileInfo(deepest).SizeText, "0字节");

    // And every gathered folder listed in its turn, as the second pass of a search does it.
    PathCollection gathered;
    // Gathering leaves out the start folder, so it is added first. Without it the second pass
    // would miss the top file.
    gathered.Add(dir.Path());
    mVespra::WalkFolderTree(dir.Path(), "*.*", nullptr, &gathered, true, false);
    PathCollection again;
    mVespra::FolderLister lister;
    for (std::size_t i = 1; i <= gathered.Count(); ++i) {
        lister.List(std::string(gathered.Item(i)), "*.txt", again);
    }
    // Compared as a single truth value, so a failure prints the message and not two lists of paths
    // up to about 6,000 bytes long.
    EXPECT_TRUE(Sorted(Items(again)) == Sorted(all)) << "the second pass lists other files";
}

TEST(Walker, TreesDeeperThanTheOpenFileLimitAreWalkedCompletely) {
    // A child started afresh: the readers of the walk before may still be leaving, and a child
    // forked beside them could not start threads of its own under ThreadSanitizer.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Far more levels than the 12 open files allowed below, so the walk cannot keep a descriptor
    // open for every level.
    constexpr int kDepth = 300;
    // Made by the parent alone, which removes it.
    const enginetest::SharedTree dir(
        "VESPRA_TEST_DEEP_CHAIN", [](const TempDir& made) { MakeChain(made.Path(), "d", kDepth); });
    PathCollection all;
    ASSERT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", &all, nullptr, false, false), kDepth);
    // Worked out before the limit is lowered, as the measure for the walks that run under it.
    const Paths expected = Items(all);

    // In a child process with room for only a handful of open files.
    const auto walkWithFewFiles = [&] {
        // Sets both the soft and the hard limit to 12. Standard input, output and error normally
        // take three of those, which leaves about nine for the walk and its readers.
        const rlimit low = {12, 12};
        setrlimit(RLIMIT_NOFILE, &low);
        PathCollection files, folders;
        const std::int64_t count =
            mVespra::WalkFolderTree(dir.Path(), "*.*", &files, &folders, true, true);
        PathCollection again;
        mVespra::WalkFolderTree(dir.Path(), "*.*", &again, nullptr, false, false);
        PathCollection listed;
        mVespra::FolderLister lister;
        // The start folder is listed first, because the gathered folders do not include it.
        lister.List(dir.Path(), "*.*", listed);
        for (std::size_t i = 1; i <= folders.Count(); ++i) {
            lister.List(std::string(folders.Item(i)), "*.*", listed);
        }
        // A failed expectation in the child would not reach the parent's test result, so
        // everything is folded into one value and handed back as the exit code.
        const bool ok = count == kDepth && folders.Count() == kDepth && Items(again) == expected &&
                        Sorted(Items(listed)) == Sorted(expected);
        // Ends the child at once, without running destructors or exit handlers, so it neither
        // waits for other threads nor cleans up anything the parent still uses.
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
            // An assertion and not an expectation: if the file system refuses a folder, the test
            // stops there and does not fail later with a puzzling count.
            ASSERT_EQ(mkdir((dir / (top + "/" + std::to_string(j))).c_str(), 0755), 0);
        }
    }
    PathCollection folders;
    // The 182 upper folders and their 182 times 181 = 32,942 subfolders make 33,124. A signed
    // counter of 16 bits would have gone negative.
    EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", nullptr, &folders, true, false), 33124);
    EXPECT_EQ(folders.Count(), 33124u);
}

TEST(Walker, KernelPseudoFileSystemsAreNotEntered) {
    struct stat info;
    // Where /proc is not mounted there is nothing to test, so the case is skipped and not reported
    // as passed.
    if (stat("/proc/self", &info) != 0) {
        GTEST_SKIP() << "no /proc";
    }
    // A walk of "/" that the pattern limits to the one folder "proc".
    PathCollection folders;
    EXPECT_EQ(mVespra::WalkFolderTree("/", "proc", nullptr, &folders, true, false), 0);
    EXPECT_TRUE(Items(folders).empty()) << "/proc is neither collected nor counted";
}

// The engine's part of a search as the window runs it: the chosen folder alone; one walk for
// "*.*" with subfolders; otherwise the folders gathered, then each listed in its turn.
PathCollection Search(const std::string& folder, const std::string& pattern, bool subfolders,
                      const mVespra::ProgressHook& hook = {}) {
    PathCollection files;
    if (!subfolders) {
        mVespra::ListFolderFiles(folder, pattern, files, hook);
        return files;
    }
    PathCollection folders;
    // The start folder takes place 1, and the gathered ones follow. The kept matches are looked up
    // by the same place, so adding it later would shift them all against their folders.
    folders.Add(folder);
    if (pattern == "*.*") {
        // Here the folders are gathered along the way but not used afterwards. One walk already
        // gives the files of every level.
        mVespra::WalkFolderTree(folder, "*.*", &files, &folders, false, true, hook);
        return files;
    }
    mVespra::FolderMatches matches(pattern, hook);
    mVespra::WalkFolders(folder, folders, &matches, hook);
    mVespra::FolderLister lister(hook);
    for (std::size_t i = 1; i <= folders.Count(); ++i) {
        // Matches are not kept for a pattern with a folder part. Each gathered folder is then
        // opened again and the pattern applied from there.
        if (matches.Kept()) {
            matches.List(i, folders.Item(i), files);
        } else {
            lister.List(std::string(folders.Item(i)), pattern, files);
        }
    }
    return files;
}

// What the folder pass keeps of each folder is what listing the folder again gives, in the same
// order: the files read before and after each subfolder's subtree come together, and unreadable
// folders, dot folders, links and folders without a match keep their place.
TEST(Walker, KeptMatchesAreWhatListingEachFolderAgainGives) {
    TempDir dir;
    for (int i = 0; i < 40; ++i) {
        // Appended rather than `"a" + std::to_string(i)`, which GCC 12 flags falsely in Release.
        std::string file = "a";
        file += std::to_string(i);
        dir.MakeFile(file + (i % 3 == 0 ? ".txt" : ".dat"));
        std::string sub = "s";
        sub += std::to_string(i % 8);
        sub += '/';
        // In the first eight rounds each of s0 to s7 is made together with its deeper folder,
        // before anything is put in it. Later rounds add files only, so every s folder ends up
        // with five files beside its subfolder.
        if (i < 8) {
            dir.MakeFolder(sub);
            dir.MakeFolder(sub + "deeper");
        }
        dir.MakeFile(sub + "b" + std::to_string(i) + ".txt");
        dir.MakeFile(sub + "deeper/c" + std::to_string(i) + (i % 2 == 0 ? ".TXT" : ""));
    }
    dir.MakeFolder("empty");
    dir.MakeFolder(".hidden");
    dir.MakeFile(".hidden/h.txt");
    dir.MakeFolder("locked");
    dir.MakeFile("locked/l.txt");
    // Takes away all permissions, so an ordinary user cannot read the folder. Root still can, and
    // the test holds there too, because both ways of listing see the same thing.
    chmod((dir / "locked").c_str(), 0);
    dir.MakeLink("to-s1", "s1");
    dir.MakeLink("link.txt", "a0.txt");
    dir.MakeLink("dangling.txt", "absent");

    for (const std::string pattern : {"*.txt", "*", "a1*", "?1.dat", "*.", "<.txt", "*0.TXT"}) {
        PathCollection folders;
        folders.Add(dir.Path());
        mVespra::FolderMatches matches(pattern);
        // Guards the comparison below, which would mean nothing for a pattern whose matches were
        // not kept.
        ASSERT_TRUE(matches.Kept());
        mVespra::WalkFolders(dir.Path(), folders, &matches);
        PathCollection kept;
        PathCollection listed;
        mVespra::FolderLister lister;
        for (std::size_t i = 1; i <= folders.Count(); ++i) {
            // Both collections are filled folder by folder in the same order and compared
            // unsorted, so a match kept under the wrong folder is noticed even when the totals
            // agree.
            matches.List(i, folders.Item(i), kept);
            lister.List(folders.Item(i), pattern, listed);
        }
        // Every pattern has to find something. Two empty lists would be equal without showing
        // anything.
        EXPECT_FALSE(Items(listed).empty()) << pattern;
        EXPECT_EQ(Items(kept), Items(listed)) << pattern;
    }
    // Gives the permissions back so that the temporary folder can be removed with its content.
    chmod((dir / "locked").c_str(), 0755);
    // A folder part names folders the walk does not read as such: those are listed again.
    EXPECT_FALSE(mVespra::FolderMatches("s1/*.txt").Kept());
    EXPECT_FALSE(mVespra::FolderMatches("../*").Kept());
}

bool Exists(const std::string& path) {
    struct stat info;
    // lstat does not follow links, so a dangling link counts as existing, just as the walk lists
    // it.
    return lstat(path.c_str(), &info) == 0;
}

// The trees a window once froze on, smaller: the hook must come in every folder and every
// thousand or so entries, whether or not anything matches, so the window can paint on its own
// clock. Calls are counted, not timed.
struct FreezeCase {
    const char* tree;
    std::function<void(const std::string& root)> make;
    std::string pattern;
    bool subfolders;
    // The least number of hook calls the case must see. More are fine, because the hook is also
    // called while a reader is still busy.
    std::size_t minimumCalls;
};

class HookSchedule : public testing::TestWithParam<FreezeCase> {};

TEST_P(HookSchedule, TheHookRunsInEveryFolderAndEveryThousandEntries) {
    const FreezeCase& c = GetParam();
    TempDir dir;
    c.make(dir.Path());
    // A flat search appends to the collection as it goes: the rows found between two calls
    // show that no long stretch of the folder went by without one.
    PathCollection files;
    std::size_t calls = 0;
    std::size_t rowsAtLastCall = 0;
    std::size_t longestStretch = 0;
    // Measures how many rows were added since the call before. The collection only grows during a
    // listing, so the subtraction cannot go below zero.
    const mVespra::ProgressHook hook = [&](std::string_view) {
        ++calls;
        longestStretch = std::max(longestStretch, files.Count() - rowsAtLastCall);
        rowsAtLastCall = files.Count();
    };
    if (c.subfolders) {
        // This search fills a collection of its own and leaves files empty, so the stretch stays
        // at 0 and only the number of calls is tested in these cases.
        Search(dir.Path(), c.pattern, true, hook);
    } else {
        mVespra::ListFolderFiles(dir.Path(), c.pattern, files, hook);
        // The rows added after the last call are a stretch too, one that the hook itself cannot
        // see.
        longestStretch = std::max(longestStretch, files.Count() - rowsAtLastCall);
    }
    EXPECT_GE(calls, c.minimumCalls);
    EXPECT_LE(longestStretch, platform::kEntriesPerScanHook);
}

// Where folders are gathered and then listed, the minimum is the sum of both passes: the chain
// gives 300 folders gathered and 301 listed, with the start folder. For one huge folder it is the
// number of entries divided by the interval between calls.
INSTANTIATE_TEST_SUITE_P(
    FreezeTrees, HookSchedule,
    testing::Values(
        // 2,000 folders, no match: each reached by the folder pass and listed by the second.
        FreezeCase{"many folders without a match",
                   [](const std::string& root) { enginetest::MakeManyFolders(root, 2000); },
                   "*.mp3", true, 2000 + 2001},
        FreezeCase{"a deep chain",
                   [](const std::string& root) { MakeChain(root, "d", 300, "f.txt"); }, "*.mp3",
                   true, 300 + 301},
        FreezeCase{"one huge folder, everything",
                   [](const std::string& root) { enginetest::MakeManyFiles(root, 30000); }, "*.*",
                   false, 30000 / platform::kEntriesPerScanHook},
        FreezeCase{"one huge folder, nothing matches",
                   [](const std::string& root) { enginetest::MakeManyFiles(root, 30000); }, "*.mp3",
                   false, 30000 / platform::kEntriesPerScanHook},
        FreezeCase{"one huge folder with subfolders",
                   [](const std::string& root) { enginetest::MakeManyFiles(root, 30000); }, "*.*",
                   true, 30000 / platform::kEntriesPerScanHook},
        FreezeCase{"a pasted pattern of 32,767 stars",
                   [](const std::string& root) { enginetest::MakeManyFiles(root, 1100); },
                   enginetest::PastedStars(), false, 2}),
    [](const testing::TestParamInfo<FreezeCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in the name of a parameterised
        // test, so blanks and commas are replaced. The texts must remain different from each other
        // after that.
        std::string name = info.param.tree;
        for (char& ch : name) {
            // The cast matters because isalnum is undefined for negative values, which a plain
            // char can hold.
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

// A pattern with a folder part lists the folder it names; every row names the file it lists.
class FolderPart : public testing::Test {
protected:
    // Two folders are called sub, one in top and one in top/x, so a pattern starting with "sub/"
    // can be seen to apply in more than one folder.
    void SetUp() override {
        dir.MakeFile("up.txt", 4);
        dir.MakeFolder("top");
        dir.MakeFile("top/a.txt", 1);
        dir.MakeFolder("top/sub");
        dir.MakeFile("top/sub/b.txt", 2);
        dir.MakeFile("top/sub/c.dat", 5);
        dir.MakeFolder("top/sub/deeper");
        dir.MakeFolder("top/x");
        dir.MakeFolder("top/x/sub");
        dir.MakeFile("top/x/sub/d.txt", 3);
    }
    static void ExpectRealFiles(const Paths& rows) {
        for (const std::string& row : rows) {
            const FileInfo info = mVespra::GetFileInfo(row);
            // Checks that the details split the row into folder and name without losing or
            // changing a byte, including spellings such as "../".
            EXPECT_EQ(info.Folder + info.Name, row);
            struct stat status;
            // On failure this leaves only the helper, not the test that called it, which goes on
            // with its next case.
            ASSERT_EQ(stat(row.c_str(), &status), 0) << row;
            EXPECT_TRUE(S_ISREG(status.st_mode)) << row;
        }
    }
    TempDir dir;
    // Initialised from dir, so it has to be declared after it. It is only text at this point; the
    // folder itself is made in SetUp.
    const std::string top = dir / "top/";
};

TEST_F(FolderPart, AFlatSearchListsTheFolderThePatternNames) {
    const struct {
        std::string pattern;
        Paths rows;
    } cases[] = {
        {"sub/*.txt", {top + "sub/b.txt"}},
        {"../*.txt", {top + "../up.txt"}},
        {"./sub/../*.txt", {top + "./sub/../a.txt"}},
        {"/sub/*.*", {top + "/sub/b.txt", top + "/sub/c.dat"}},
        {"x/sub/*.txt", {top + "x/sub/d.txt"}},
        {"missing/*.txt", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const Paths rows = Items(Search(top, c.pattern, false));
        EXPECT_EQ(Sorted(rows), Sorted(c.rows));
        ExpectRealFiles(rows);
    }
}

TEST_F(FolderPart, ASubfolderSearchAppliesThePatternInEveryFolder) {
    // The files each row names, whatever the walk's order made of their spelling.
    const auto filesNamed = [](const Paths& rows) {
        Paths files;
        for (const std::string& row : rows) {
            // Resolves the ".." and doubled separators in the rows, so different spellings of a
            // file become equal. Repeats are kept, so a file listed twice makes the lists differ.
            files.push_back(std::filesystem::weakly_canonical(row).string());
        }
        return Sorted(files);
    };
    // The temporary folder may itself be reached through a link, so the expected paths are built
    // from its resolved path as well.
    const std::string real = std::filesystem::canonical(dir.Path()).string() + "/";
    // The walk from top meets five folders: top, sub, deeper, x and x/sub. With "../" they lead to
    // four parents, since sub and x share top, and x has no text file of its own, which leaves
    // three files.
    const struct {
        std::string pattern;
        Paths files;
    } cases[] = {
        {"sub/*.txt", {real + "top/sub/b.txt", real + "top/x/sub/d.txt"}},
        // Each parent listed once, however many of its subfolders lead to it.
        {"../*.txt", {real + "up.txt", real + "top/a.txt", real + "top/sub/b.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const Paths rows = Items(Search(top, c.pattern, true));
        EXPECT_EQ(filesNamed(rows), Sorted(c.files));
        ExpectRealFiles(rows);
    }
}

TEST_F(FolderPart, AWalkListsAndDescendsFromTheFolderThePatternNames) {
    PathCollection files, folders;
    // The walk starts in top/sub, so that folder is neither counted nor collected. deeper is the
    // one folder below it, which gives 1.
    EXPECT_EQ(mVespra::WalkFolderTree(top, "sub/*", &files, &folders, false, true), 1);
    EXPECT_EQ(Sorted(Items(files)), Sorted({top + "sub/b.txt", top + "sub/c.dat"}));
    EXPECT_EQ(Items(folders), Paths{top + "sub/deeper/"});
    ExpectRealFiles(Items(files));
}

// Undoes a bind mount, whatever the test does.
class BindMount {
public:
    BindMount(const std::string& source, const std::string& target) : m_target(target) {
        // Remembers whether the mount worked, so the destructor undoes only a mount that this
        // object made.
        m_ok = mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount() {
        if (m_ok) {
            // Detaches the mount even if something still has a file open below it, where a plain
            // unmount would fail as busy.
            umount2(m_target.c_str(), MNT_DETACH);
        }
    }
    bool Ok() const { return m_ok; }

private:
    std::string m_target;
    bool m_ok = false;
};

TEST(Walker, AFolderReachedTwiceIsWalkedOnce) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "bind mounts need root";
    }
    TempDir dir;
    dir.MakeFolder("tree");
    dir.MakeFile("tree/a.txt");
    dir.MakeFolder("tree/inner");
    dir.MakeFile("tree/inner/b.txt");
    dir.MakeFolder("tree/inner/loop");
    dir.MakeFolder("tree/other");
    dir.MakeFolder("tree/other/again");
    // The mounts are declared after the temporary folder and therefore undone before it is
    // removed. Otherwise the removal would run through the mount into the tree itself.
    const BindMount loop(dir / "tree", dir / "tree/inner/loop");        // the tree inside itself
    const BindMount twin(dir / "tree/inner", dir / "tree/other/again"); // a folder twice
    if (!loop.Ok() || !twin.Ok()) {
        GTEST_SKIP() << "mount --bind does not work here";
    }
    const std::string tree = dir / "tree/";
    const Paths expected = {tree + "a.txt", tree + "inner/b.txt"};
    PathCollection files, folders;
    const std::int64_t count = mVespra::WalkFolderTree(tree, "*.*", &files, &folders, true, true);
    // Only inner and other count. loop is the tree itself and again is inner under a second path,
    // so neither is counted or collected.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Sorted(Items(files)), Sorted({tree + "a.txt"}));
    EXPECT_EQ(Sorted(Items(folders)), Sorted({tree + "inner/", tree + "other/"}));
    // Both ways of searching, the single walk and the gathering followed by listings, have to give
    // each file once despite the second paths to it.
    EXPECT_EQ(Sorted(Items(Search(tree, "*.*", true))), Sorted(expected));
    EXPECT_EQ(Sorted(Items(Search(tree, "*.txt", true))), Sorted(expected));
}

// Sets the current folder for the length of a test.
class CurrentFolder {
public:
    // The old folder is saved in the initialiser, before the body changes to the new one.
    explicit CurrentFolder(const std::string& path) : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    // Goes back when the object is destroyed, also when an assertion leaves the test early.
    // Declared after a TempDir, it leaves that folder before the folder is removed.
    ~CurrentFolder() { std::filesystem::current_path(m_previous); }

private:
    std::filesystem::path m_previous;
};

TEST(Walker, AnEmptyFolderTextIsTheRootNotTheCurrentFolder) {
    TempDir dir;
    // The process number makes it very unlikely that the root holds an entry of this name, so a
    // match could only have come from the current folder.
    const std::string unique = "vespra-only-here-" + std::to_string(getpid());
    dir.MakeFile(unique + ".txt");
    dir.MakeFolder(unique + "-dir");
    dir.MakeFile(unique + "-dir/" + unique + ".txt");
    const CurrentFolder inside(dir.Path());

    // The root's own files, as the root's listing tells them.
    Paths rootFiles;
    for (const auto& entry : std::filesystem::directory_iterator("/")) {
        std::error_code error;
        // Follows links, so a link to a folder is left out and a dangling link stays in, which is
        // how the listing treats them too.
        if (!entry.is_directory(error)) {
            rootFiles.push_back(entry.path().string());
        }
    }
    EXPECT_EQ(Sorted(Items(Search("", "*.*", false))), Sorted(rootFiles));

    // A walk whose pattern would pick the current folder's unique entries finds none of them.
    PathCollection files, folders;
    mVespra::WalkFolderTree("", unique + "*", &files, &folders, false, true);
    Paths found = Items(files);
    const Paths gathered = Items(folders);
    // Files and folders are checked together, because the unique names were given to both kinds.
    found.insert(found.end(), gathered.begin(), gathered.end());
    for (const std::string& path : found) {
        EXPECT_EQ(path.front(), '/') << path;
        EXPECT_TRUE(Exists(path)) << path;
        EXPECT_EQ(path.find(unique), std::string::npos) << path;
    }
}

TEST(Walker, TextsWithANulByteNameNothing) {
    using namespace std::string_literals;
    TempDir dir;
    dir.MakeFile("a.txt");
    dir.MakeFolder("sub");
    dir.MakeFile("sub/a.txt");
    // Cut at the NUL, each would name something that is there.
    for (const std::string& pattern : {"sub\0x/*.txt"s, "*.txt\0"s, "a.txt\0.dat"s, "\0"s}) {
        SCOPED_TRACE(testing::PrintToString(pattern));
        for (const bool subfolders : {false, true}) {
            // Each pattern goes through the flat search and the one with subfolders, since these
            // reach the file system by different functions.
            EXPECT_EQ(Search(dir.Path(), pattern, subfolders).Count(), 0u);
        }
        PathCollection files, folders;
        EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), pattern, &files, &folders, false, true), 0);
        EXPECT_EQ(files.Count() + folders.Count(), 0u);
    }
    // Up to the NUL this names the real folder sub. A search that passed it on as a C string would
    // list sub/a.txt.
    const std::string folder = dir / "sub\0junk"s;
    EXPECT_EQ(Search(folder, "*.txt", false).Count(), 0u);
    EXPECT_EQ(Search(folder, "*.*", true).Count(), 0u);
    PathCollection folders;
    EXPECT_EQ(mVespra::WalkFolderTree(folder, "*.*", nullptr, &folders, true, false), 0);
    EXPECT_EQ(folders.Count(), 0u);
}

// The lister opens each folder relative to the ones before; it must list what a fresh listing
// of the same text lists, however the texts are spelled and in whatever order they come, and
// list a folder it has listed already no more.
TEST(FolderLister, ListsEachFolderAsListFolderFilesDoes) {
    TempDir dir;
    dir.MakeFile("top.txt");
    dir.MakeFolder("A");
    dir.MakeFile("A/a.txt");
    dir.MakeFolder("A/C");
    dir.MakeFile("A/C/c.txt");
    dir.MakeFolder("B");
    dir.MakeFile("B/b.txt");
    dir.MakeFolder("B/A");
    dir.MakeFile("B/A/ba.txt");
    dir.MakeLink("link-to-B", "B");
    // The relative texts in the sequence are resolved against this folder, so it must stay current
    // for the whole test.
    const CurrentFolder inside(dir.Path());
    std::string root = dir.Path();
    root.pop_back();
    // Many of the texts lead to a folder that came before under another spelling, such as "./B/"
    // after the full path of B. The last one names a file, which is to give nothing.
    const Paths sequence = {root,
                            dir / "A",
                            dir / "A/C/",
                            dir / "B/",
                            dir / "B/A",
                            dir / "A/C/../",
                            dir / "link-to-B/A",
                            "A/C",
                            "./B/",
                            dir / "missing/",
                            dir / "B//A/",
                            "B/../A/C",
                            "/",
                            root + "//B/../A",
                            "A/C/.",
                            dir / "A/C/c.txt"};
    // One lister serves the whole sequence, since its memory of folders already listed is what is
    // being tested.
    mVespra::FolderLister lister;
    std::vector<std::pair<dev_t, ino_t>> listed;
    for (const std::string& folder : sequence) {
        SCOPED_TRACE(folder);
        PathCollection fresh;
        mVespra::ListFolderFiles(folder, "*.txt", fresh);
        struct stat info;
        const bool isFolder =
            stat(folder.empty() ? "/" : folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        // Looked up before the current folder is added to the list, or each folder would seem to
        // have been listed already.
        const bool seen =
            isFolder && std::find(listed.begin(), listed.end(),
                                  std::pair{info.st_dev, info.st_ino}) != listed.end();
        if (isFolder) {
            listed.emplace_back(info.st_dev, info.st_ino);
        }
        PathCollection viaLister;
        lister.List(folder, "*.txt", viaLister);
        // A folder seen before must give nothing, and any other exactly the fresh listing in the
        // same order. For a missing folder or a file the fresh listing is itself empty.
        EXPECT_EQ(Items(viaLister), seen ? Paths{} : Items(fresh));
    }
}

TEST(PathCollection, AnIndexOutsideTheItemsThrows) {
    PathCollection paths;
    // Items count from 1, so 0 is out of range whether the collection is empty or not, and the
    // last valid index is the number of items.
    EXPECT_THROW(paths.Item(0), std::out_of_range);
    EXPECT_THROW(paths.Item(1), std::out_of_range);
    paths.Add("one");
    paths.Add("two");
    EXPECT_EQ(paths.Item(1), "one");
    EXPECT_EQ(paths.Item(2), "two");
    EXPECT_THROW(paths.Item(0), std::out_of_range);
    EXPECT_THROW(paths.Item(3), std::out_of_range);
}

TEST(PathCollection, ManyPathsOfEveryLengthComeBackAsAdded) {
    // Far more bytes than one block holds, with paths longer than a block among them.
    PathCollection paths;
    std::vector<std::string> added;
    for (int i = 0; i < 40000; ++i) {
        // The lengths run from 0 to 96 letters before the number. The number at the end keeps all
        // the paths different, so two that change places are noticed.
        added.push_back(std::string(static_cast<std::size_t>(i % 97), 'a' + i % 26) +
                        std::to_string(i));
        if (i % 10000 == 0) {
            // Four of the paths, at 0, 10,000, 20,000 and 30,000, get another 3 MiB (3,145,728
            // bytes) each, with many short ones added after them.
            added.back().append(3 << 20, 'x');
        }
        paths.Add(added.back());
    }
    const std::string_view first = paths.Item(1);
    // Compared as a truth value, because a failure would otherwise print 40,000 paths, some of
    // them megabytes long.
    EXPECT_TRUE(Items(paths) == added);
    EXPECT_EQ(first.data(), paths.Item(1).data()) << "a path moved";
}

} // namespace
