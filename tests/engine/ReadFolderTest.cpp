// One folder read on the test's own thread, with no pool: what is listed, what is kept, which
// statuses are read, which subfolders are found, and how the folder is reached below a held one.
#include "TestSupport.h"

#include "engine/readers/ReadFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using enginetest::TempDir;
using readers::FolderRead;
using readers::Place;
using readers::ReadFolder;
using readers::ReadRules;
using readers::StatusOf;

// The entries of a listing but its own two, by name, each with its type letter (d folder, l link to
// a folder, f anything else) and its size where a status was read ("" when none).
std::map<std::string, std::string> Entries(const FolderRead& read) {
    // Maps each entry's name to its text, so the order in which the file system returns records
    // does not matter to a comparison.
    std::map<std::string, std::string> entries;
    std::size_t pos = 0;
    std::size_t ordinal = 0;
    std::string_view name;
    unsigned char type = 0;
    const platform::FolderListing& listing = read.listing;
    while (platform::NextRecord(listing.records.get(), listing.used, pos, name, type)) {
        std::string text = type == DT_DIR ? "d" : type == platform::kTypeLinkToFolder ? "l" : "f";
        // The statuses can be fewer than the records, and one that is there can still be unknown.
        // In both cases the letter stands alone: a.txt of 5 bytes gives "f5" with its status and
        // "f" without.
        if (ordinal < listing.statuses.size() && listing.statuses[ordinal].Known()) {
            text += std::to_string(listing.statuses[ordinal].size);
        }
        if (name != "." && name != "..") {
            entries[std::string(name)] = text;
        }
        // Counted for "." and ".." as well, since a status is found by its record's place in the
        // listing. Leaving those two out of the count would give later entries the status of
        // another record.
        ++ordinal;
    }
    return entries;
}

// Keeps the order in which the subfolders were found. The tests compare it unsorted, which works
// because the tree has just one subfolder that may be entered.
std::vector<std::string> Subfolders(const FolderRead& read) {
    std::vector<std::string> names;
    for (const readers::Found& found : read.subfolders) {
        names.push_back(found.name);
    }
    return names;
}

// A folder with two files, a subfolder, a dot folder and a link to the subfolder.
class ReadFolderTree : public testing::Test {
protected:
    // The files differ in size (5, 7 and 3 bytes), so a status attached to the wrong entry shows
    // up as a wrong number.
    ReadFolderTree() {
        dir.MakeFile("a.txt", 5);
        dir.MakeFile("b.dat", 7);
        dir.MakeFolder("sub");
        dir.MakeFolder("sub/inner");
        dir.MakeFile("sub/inner/deep.txt", 3);
        dir.MakeFolder(".hidden");
        dir.MakeLink("ln", dir / "sub");
        path = dir.Path();
    }

    // Reads the start folder, asked for by path, with the rules given.
    FolderRead ReadStart(ReadRules rules, const char* listed = "*", const char* statusOf = "*") {
        // The rules hold only pointers to these matchers, so both must live until ReadFolder has
        // returned. The rules are this call's own copy, so the caller's are not left pointing at
        // them.
        const platform::Wildcard listedMatcher(listed), statusMatcher(statusOf);
        rules.listed = &listedMatcher;
        rules.statusOf = &statusMatcher;
        Place place;
        // The single name is the whole path of the start folder. Place takes the address of the
        // string, so it has to be the member and not a temporary.
        place.names = {&path};
        FolderRead read;
        readers::Scratch scratch;
        ReadFolder(place, rules, scratch, read);
        return read;
    }

    TempDir dir;
    std::string path;
};

TEST_F(ReadFolderTree, EveryEntryIsListedWithItsTypeAndTheFilesWithTheirStatus) {
    // With the rules at their defaults both plain files get a status, while the folders and the
    // link to a folder show their letter alone.
    const FolderRead read = ReadStart({});
    ASSERT_EQ(read.listing.result, platform::OpenResult::Opened);
    const std::map<std::string, std::string> expected{
        {"a.txt", "f5"}, {"b.dat", "f7"}, {"sub", "d"}, {".hidden", "d"}, {"ln", "l"}};
    EXPECT_EQ(Entries(read), expected);
    // Neither the dot folder nor the link is entered.
    EXPECT_EQ(Subfolders(read), std::vector<std::string>{"sub"});
    EXPECT_GE(read.fd.Get(), 0) << "the folder's descriptor is kept for its subfolder";
    // Device and inode are checked against a separate stat of the same path, so the identity
    // reported is that of the folder really opened.
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(read.device, info.st_dev);
    EXPECT_EQ(read.listing.id.inode, info.st_ino);
    EXPECT_EQ(read.opens, 1u);
    EXPECT_FALSE(read.pseudo);
}

TEST_F(ReadFolderTree, TheRulesChooseWhatIsKeptAndWhoseStatusIsRead) {
    struct Case {
        const char* what;
        ReadRules rules;
        const char* listed;
        const char* statusOf;
        std::map<std::string, std::string> entries;
        std::vector<std::string> subfolders;
    };
    // Each set of rules changes only what its case is about. The two patterns are passed to
    // ReadStart separately, so one set can serve several cases.
    ReadRules matching;
    matching.status = StatusOf::Matching;
    ReadRules none;
    none.status = StatusOf::None;
    // onlyWalked thins out the listing itself. With "*.txt" for the statuses, b.dat, .hidden and
    // ln disappear, where the matching rules with the same patterns keep all five entries and
    // merely leave b.dat without a size.
    ReadRules walked;
    walked.onlyWalked = true;
    walked.status = StatusOf::Matching;
    // Without subfolders, sub is still listed as an entry, but it is not handed on as a folder to
    // enter, and so no descriptor is kept.
    ReadRules flat;
    flat.subfolders = false;
    const std::vector<Case> cases{
        {"statuses of the matches only",
         matching,
         "*",
         "*.txt",
         {{"a.txt", "f5"}, {"b.dat", "f"}, {"sub", "d"}, {".hidden", "d"}, {"ln", "l"}},
         {"sub"}},
        {"no statuses",
         none,
         "*",
         "*",
         {{"a.txt", "f"}, {"b.dat", "f"}, {"sub", "d"}, {".hidden", "d"}, {"ln", "l"}},
         {"sub"}},
        {"only what the walk looks at",
         walked,
         "*",
         "*.txt",
         {{"a.txt", "f5"}, {"sub", "d"}},
         {"sub"}},
        {"a pattern leaves out the subfolders it does not present",
         walked,
         "*.txt",
         "*",
         {{"a.txt", "f5"}},
         {}},
        {"no subfolders entered",
         flat,
         "*",
         "*",
         {{"a.txt", "f5"}, {"b.dat", "f7"}, {"sub", "d"}, {".hidden", "d"}, {"ln", "l"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FolderRead read = ReadStart(c.rules, c.listed, c.statusOf);
        EXPECT_EQ(Entries(read), c.entries);
        EXPECT_EQ(Subfolders(read), c.subfolders);
        // The descriptor serves only to open subfolders below it. Kept without any, it would use
        // up an open file for nothing, so the two conditions must agree in every case.
        EXPECT_EQ(read.fd.Get() >= 0, !c.subfolders.empty()) << "held only for subfolders";
    }
}

TEST_F(ReadFolderTree, ASubfolderIsReachedBelowAHeldFolderNameByName) {
    // The descriptor stands for a parent that is already open. The test owns it and keeps it open
    // across all the cases.
    const int base = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(base, 0);
    const platform::Wildcard all("*");
    ReadRules rules;
    rules.listed = &all;
    rules.statusOf = &all;
    struct stat info;
    // Gives the parent's device, which each Place below has to carry along with the descriptor.
    ASSERT_EQ(fstat(base, &info), 0);
    // Place refers to names by pointer, so these strings must outlive every case that uses them.
    const std::string sub = "sub", inner = "inner", ln = "ln";

    struct Case {
        const char* what;
        std::vector<const std::string*> names;
        std::string subPath;
        bool parentPseudo;
        platform::OpenResult result;
        std::map<std::string, std::string> entries;
        unsigned opens;
    };
    const std::vector<Case> cases{
        {"two names down",
         {&sub, &inner},
         "",
         false,
         platform::OpenResult::Opened,
         {{"deep.txt", "f3"}},
         2},
        {"the sub-path entered in the folder",
         {&sub},
         "inner",
         false,
         platform::OpenResult::Opened,
         {{"deep.txt", "f3"}},
         2},
        {"a link is not followed", {&ln}, "", false, platform::OpenResult::Failed, {}, 1},
        {"below a pseudo file system nothing is opened",
         {&sub},
         "",
         true,
         platform::OpenResult::PseudoSystem,
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rules are shared by the cases, so the sub-path is set each time, even to empty.
        // Otherwise "inner" from the second case would carry over to the link's case.
        rules.subPath = c.subPath;
        Place place;
        place.base = base;
        place.names = c.names;
        place.below = true;
        place.parentDevice = info.st_dev;
        place.parentPseudo = c.parentPseudo;
        FolderRead read;
        readers::Scratch scratch;
        ReadFolder(place, rules, scratch, read);
        EXPECT_EQ(read.listing.result, c.result);
        EXPECT_EQ(Entries(read), c.entries);
        // One open is counted for each step down: sub and then inner make 2. The link's failed
        // attempt still counts as 1, and below a pseudo file system none is tried, hence 0.
        EXPECT_EQ(read.opens, c.opens);
    }
    close(base);
}

TEST_F(ReadFolderTree, AFolderThatCannotBeOpenedListsNothing) {
    // A named string and not a temporary, because Place keeps its address until the read is done.
    const std::string missing = dir / "missing/";
    const platform::Wildcard all("*");
    ReadRules rules;
    rules.listed = &all;
    rules.statusOf = &all;
    Place place;
    place.names = {&missing};
    FolderRead read;
    readers::Scratch scratch;
    ReadFolder(place, rules, scratch, read);
    EXPECT_EQ(read.listing.result, platform::OpenResult::Failed);
    // A failed open must leave an empty listing, no subfolders and no descriptor, so that a caller
    // going through the result finds nothing to use.
    EXPECT_EQ(read.listing.used, 0u);
    EXPECT_TRUE(read.subfolders.empty());
    EXPECT_LT(read.fd.Get(), 0);
}

} // namespace
