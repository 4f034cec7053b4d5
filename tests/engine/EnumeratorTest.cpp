/*
 * Drives cVespra over real files and checks what it returns, what it asks and which descriptors it
 * holds. Find opens a search and gives the first match, FindNext gives the following ones until an
 * empty string, and the attribute and date queries answer for the entry returned last. Find's
 * second argument turns on the messages, which a recording box answers with a prepared reply.
 * Expected orders come from readdir, and leaks show as a change in the process's descriptor count.
 * The compressed attribute has a fixture of its own, which mounts a small file system when it can.
 */
#include "TestSupport.h"

#include "engine/cVespra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using enginetest::TempDir;
using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

// One call to the message box, kept so that a test can compare its wording, buttons and icon
// afterwards.
struct Shown {
    std::string text;
    MessageButtons buttons;
    MessageIcon icon;
};

// Records each call and returns at once, so no test waits for a user.
class FakeMessageBox : public platform::IMessageBox {
public:
    explicit FakeMessageBox(MessageAnswer answer) : m_answer(answer) {}
    MessageAnswer Show(const std::string& text, MessageButtons buttons, MessageIcon icon) override {
        shown.push_back({text, buttons, icon});
        // A box with only an OK button can give no other answer; the prepared one is for
        // questions.
        return buttons == MessageButtons::Ok ? MessageAnswer::Ok : m_answer;
    }
    // In the order of the calls; an empty list shows that nothing was asked.
    std::vector<Shown> shown;

private:
    MessageAnswer m_answer;
};

// Runs one search to its end with messages off. The empty string ends the loop, which works
// because no file has an empty name. The search is finished on return, so the same object can be
// used for the next pattern.
std::vector<std::string> AllNames(cVespra& find, const std::string& pattern) {
    std::vector<std::string> names;
    for (std::string name = find.Find(pattern, false); !name.empty(); name = find.FindNext()) {
        names.push_back(name);
    }
    return names;
}

// The order readdir gives, which the enumerator keeps.
std::vector<std::string> ReaddirOrder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    // Nothing is filtered out, so the names "." and ".." stay in the list and the enumerator has
    // to give them too.
    while (dirent* entry = readdir(dir)) {
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

// Counts the entries of /proc/self/fd. The iterator's own descriptor is counted as well, so the
// number means something only when compared with another result of this function.
std::size_t OpenDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

// Each test gets a new fixture object and so a folder of its own, with these three files and
// whatever the test adds.
class Enumerator : public testing::Test {
protected:
    void SetUp() override {
        dir.MakeFile("one.txt", 10);
        dir.MakeFile("two.txt", 20);
        dir.MakeFile("three.dat", 30);
    }
    TempDir dir;
};

TEST_F(Enumerator, NothingMatchingLeavesEveryQueryEmpty) {
    cVespra find;
    // Values no query would produce here, so the checks after the loop show that failed date
    // queries leave their arguments untouched.
    double date = 7, time = 0.5;
    // Three ways to find nothing: a folder without a match, a folder that does not exist and an
    // empty pattern.
    for (const std::string& pattern : {dir / "*.none", dir / "missing/*.*", std::string()}) {
        EXPECT_EQ(find.Find(pattern, false), "") << pattern;
        EXPECT_EQ(find.FileAttributes(), 0u);
        EXPECT_FALSE(find.IsCompressed());
        EXPECT_FALSE(find.IsFolder());
        EXPECT_EQ(find.GetShortName(), "");
        EXPECT_EQ(find.GetCreationDate(date, time), "");
        EXPECT_EQ(find.GetLastAccessDate(date, time), "");
        EXPECT_EQ(find.GetLastWriteDate(date, time), "");
        EXPECT_EQ(find.FindNext(), "");
    }
    EXPECT_EQ(date, 7);
    EXPECT_EQ(time, 0.5);
}

TEST_F(Enumerator, StepsThroughEveryMatchThenStaysClosed) {
    cVespra find;
    EXPECT_EQ(find.FindNext(), "") << "before any Find";
    // NormalAttribute is a constant, 0x80, and answers the same with or without a current entry.
    EXPECT_EQ(find.NormalAttribute(), 128u);

    std::vector<std::string> names = AllNames(find, dir / "*.txt");
    // The order of the matches is the file system's choice, so the names are sorted before
    // comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_EQ(find.FindNext(), "") << "after the end";
    EXPECT_EQ(find.FindNext(), "");
    EXPECT_EQ(find.FileAttributes(), 0u);
    EXPECT_EQ(find.NormalAttribute(), 128u);
}

TEST_F(Enumerator, KeepsTheFileSystemsOrderWithDotEntries) {
    for (int i = 0; i < 40; ++i) {
        // The numbers jump about, 0, 919, 838 and so on, so creation order is not name order. 7919
        // shares no factor with 1000, so the 40 names are distinct.
        dir.MakeFile("file" + std::to_string(i * 7919 % 1000));
    }
    cVespra find;
    EXPECT_EQ(AllNames(find, dir / "*"), ReaddirOrder(dir.Path()));
    // "*.*" also matches names without a dot, such as file0, and so lists the same entries as "*".
    EXPECT_EQ(AllNames(find, dir.Path() + "*.*"), ReaddirOrder(dir.Path()));
}

TEST_F(Enumerator, AFolderLargerThanOneReadIsListedWhole) {
    // About 4,000 records of 64 bytes: several reads, and the buffer grows.
    for (int i = 0; i < 4000; ++i) {
        dir.MakeFile("a-rather-long-file-name-of-forty-bytes-" + std::to_string(i));
    }
    cVespra find;
    const std::vector<std::string> names = AllNames(find, dir / "*");
    // The 4,000 files made here, the fixture's three and the two dot entries.
    EXPECT_EQ(names.size(), 4000u + 3 + 2);
    EXPECT_EQ(names, ReaddirOrder(dir.Path()));
    // The search has to pass over the entries that do not match, across several reads, to reach
    // the only name with this ending.
    EXPECT_EQ(AllNames(find, dir / "*-3999").size(), 1u);
}

TEST_F(Enumerator, RootFolderHasNoDotEntriesHoweverItsPathIsSpelled) {
    // From the fixture folder up to the root by "..": the root, spelled another way.
    std::string up = dir.Path() + "/";
    // One "../" for each slash is at least as many steps as the folder is deep. Steps too many do
    // no harm, since ".." in the root is the root itself.
    for (const char c : dir.Path()) {
        if (c == '/') {
            up += "../";
        }
    }
    for (const std::string& pattern :
         {std::string("/*"), std::string("//*"), std::string("/./*"), up + "*"}) {
        cVespra find;
        const std::vector<std::string> names = AllNames(find, pattern);
        EXPECT_FALSE(names.empty()) << pattern;
        EXPECT_EQ(std::count(names.begin(), names.end(), "."), 0) << pattern;
        EXPECT_EQ(std::count(names.begin(), names.end(), ".."), 0) << pattern;
    }
}

TEST_F(Enumerator, PatternWithoutFolderListsTheCurrentFolder) {
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow. The check in between is an expectation and not an assertion, so the line that
    // restores it runs even when the check fails.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    cVespra find;
    EXPECT_EQ(find.Find("three.*", false), "three.dat");
    std::filesystem::current_path(previous);
}

TEST_F(Enumerator, FindWhileOpenWithoutMessagesReplacesTheSearch) {
    // Declared before the enumerator, which holds a pointer to it, so that it is destroyed after
    // it.
    FakeMessageBox box(MessageAnswer::No);
    cVespra find(&box);
    EXPECT_EQ(find.Find(dir / "one.txt", false), "one.txt");
    // With messages off the open search is replaced without a question, even though the box would
    // have answered No.
    EXPECT_EQ(find.Find(dir / "three.dat", false), "three.dat");
    EXPECT_EQ(find.FindNext(), "");
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(Enumerator, DecliningToCancelKeepsTheOpenSearch) {
    FakeMessageBox box(MessageAnswer::No);
    cVespra find(&box);
    // A separate enumerator fixes the expected order first, since either of the two text files may
    // come first.
    const std::vector<std::string> order = [&] {
        cVespra all;
        return AllNames(all, dir / "*.txt");
    }();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(find.Find(dir / "*.txt", true), order[0]);
    // The empty result here means the user declined, not that nothing matched: three.dat exists.
    // The box count of one also shows that the first Find, with no search open, asked nothing.
    EXPECT_EQ(find.Find(dir / "three.dat", true), "");
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, "Cancel the current search?");
    EXPECT_EQ(box.shown[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(box.shown[0].icon, MessageIcon::Question);
    EXPECT_EQ(find.GetShortName(), order[0]) << "the current entry is unchanged";
    // The old search goes on from where it stood and gives its second and last match.
    EXPECT_EQ(find.FindNext(), order[1]);
    EXPECT_EQ(find.FindNext(), "");
}

TEST_F(Enumerator, AgreeingToCancelStartsTheNewSearch) {
    FakeMessageBox box(MessageAnswer::Yes);
    cVespra find(&box);
    EXPECT_NE(find.Find(dir / "*.txt", true), "");
    EXPECT_EQ(find.Find(dir / "three.dat", true), "three.dat");
    // One question for two calls: only the second Find met an open search.
    EXPECT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(find.FindNext(), "");
}

TEST_F(Enumerator, NotFoundMessageOnlyWhenAsked) {
    FakeMessageBox box(MessageAnswer::Yes);
    cVespra find(&box);
    const std::string pattern = dir / "nothing*.here";
    EXPECT_EQ(find.Find(pattern, false), "");
    EXPECT_TRUE(box.shown.empty());
    EXPECT_EQ(find.Find(pattern, true), "");
    // Two failed searches ran, but the only box is the notice. The first one left nothing open, so
    // there was nothing to ask about cancelling.
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, pattern + "counld not be found!");
    EXPECT_EQ(box.shown[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(box.shown[0].icon, MessageIcon::Exclamation);
}

TEST_F(Enumerator, WithoutAMessageBoxQuestionsAnswerYes) {
    cVespra find;
    EXPECT_NE(find.Find(dir / "*.txt", true), "");
    // The first search is still open here, so this call would ask; without a box it goes ahead as
    // if the answer were Yes.
    EXPECT_EQ(find.Find(dir / "three.dat", true), "three.dat");
    EXPECT_EQ(find.Find(dir / "absent", true), "");
}

TEST_F(Enumerator, AttributesOfEachKindOfEntry) {
    dir.MakeFolder("folder");
    dir.MakeFile(".hidden");
    dir.MakeFolder(".hiddenfolder");
    dir.MakeLink("to-folder", "folder");
    dir.MakeLink("to-file", "one.txt");
    dir.MakeLink("dangling", "no-such-target");
    struct Case {
        const char* name;
        std::uint32_t attributes;
        bool folder;
    };
    // The expected values are sums of bits: 0x10 for a folder, 0x02 for a name that begins with a
    // dot, 0x400 for a link, and 0x80 when none of the others applies. A link to a folder counts
    // as a folder, 0x400 + 0x10 = 0x410, while a link to a file or to nothing has the link bit
    // alone.
    for (const Case& c :
         {Case{"one.txt", 0x80, false}, Case{"folder", 0x10, true}, Case{".hidden", 0x02, false},
          Case{".hiddenfolder", 0x12, true}, Case{"to-folder", 0x410, true},
          Case{"to-file", 0x400, false}, Case{"dangling", 0x400, false}}) {
        cVespra find;
        ASSERT_EQ(find.Find(dir / c.name, false), c.name);
        EXPECT_EQ(find.IsFolder(), c.folder) << c.name;
        // 0x800 is the compressed bit. It is masked out because it depends on the file system that
        // holds the fixture folder.
        EXPECT_EQ(find.FileAttributes() & ~0x800u, c.attributes) << c.name;
        EXPECT_EQ(find.NormalAttribute(), 128u);
        EXPECT_EQ(find.GetShortName(), c.name) << "no short names here";
    }
    // The dot entries are folders, matched as ".".
    cVespra find;
    // The question mark stands for at most one character, so .hidden and .hiddenfolder do not
    // match. Both dot names begin with a dot and are folders, which gives 0x10 + 0x02 = 0x12.
    for (std::string name = find.Find(dir / ".?", false); !name.empty(); name = find.FindNext()) {
        EXPECT_TRUE(name == "." || name == "..") << name;
        EXPECT_TRUE(find.IsFolder());
        EXPECT_EQ(find.FileAttributes() & ~0x800u, 0x12u);
    }
}

TEST_F(Enumerator, IsCompressedFollowsTheAttributeBit) {
    cVespra find;
    ASSERT_EQ(find.Find(dir / "one.txt", false), "one.txt");
    // Compares the two answers with each other and not with a fixed value, so it holds on file
    // systems with and without compression.
    EXPECT_EQ(find.IsCompressed(), (find.FileAttributes() & 0x800) != 0);
}

// A small btrfs image, loop-mounted in the fixture folder: a file system that keeps the
// compressed flag. Needs root and mkfs.btrfs; the test skips itself without them.
class CompressingFileSystem : public testing::Test {
protected:
    // A skip here keeps the test body from running, but TearDown still runs, and so it has to know
    // whether the mount was made.
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "loop-mounting a btrfs image needs root";
        }
        const std::string image = dir / "btrfs.img";
        mountPoint = dir / "mnt";
        dir.MakeFile("btrfs.img");
        dir.MakeFolder("mnt");
        // 128 << 20 is 134,217,728 bytes. Only the length is set, so the image takes up disk
        // blocks only as they are written.
        if (truncate(image.c_str(), 128 << 20) != 0) {
            GTEST_SKIP() << "no room for a sparse image";
        }
        // Put in front of each command so that the sbin folders, which a PATH may lack, are
        // searched after the folders already in it.
        const std::string path = "PATH=\"$PATH:/usr/sbin:/sbin\" ";
        if (std::system((path + "mkfs.btrfs -q '" + image + "' >/dev/null 2>&1").c_str()) != 0) {
            GTEST_SKIP() << "mkfs.btrfs is missing or failed (Debian package btrfs-progs)";
        }
        if (std::system((path + "mount -o loop '" + image + "' '" + mountPoint + "' 2>/dev/null")
                            .c_str()) != 0) {
            GTEST_SKIP() << "the btrfs image could not be loop-mounted (no loop device or no "
                            "btrfs in the kernel)";
        }
        // Set only when mount succeeded; on each earlier way out TearDown has nothing to unmount.
        mounted = true;
    }
    void TearDown() override {
        // Before the fixture folder goes: the mount's own loop device is freed with it.
        if (mounted && umount2(mountPoint.c_str(), 0) != 0) {
            // A mount that is still in use refuses the plain unmount. The detach takes it out of
            // the folder tree at once and lets the kernel finish when the last user is gone.
            umount2(mountPoint.c_str(), MNT_DETACH);
        }
    }

    // Sets the flag that `chattr +c` sets.
    static bool SetCompressed(const std::string& path) {
        // Read access is enough to change the flags, and it is the only access with which a folder
        // can be opened.
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        // The set call writes all flags together, so the present ones are read first and one bit
        // is added. If the reading fails, nothing is written, and the descriptor is closed either
        // way.
        int flags = 0;
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags |= FS_COMPR_FL;
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return ok;
    }

    TempDir dir;
    std::string mountPoint;
    bool mounted = false;
};

TEST_F(CompressingFileSystem, CompressedEntriesCarryTheAttribute) {
    const std::string root = mountPoint + "/";
    for (const char* folder : {"packed-folder", "plain-folder"}) {
        std::filesystem::create_directory(root + folder);
    }
    for (const char* file : {"packed.txt", "plain.txt", ".packed"}) {
        close(open((root + file).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    for (const char* packed : {"packed.txt", ".packed", "packed-folder"}) {
        ASSERT_TRUE(SetCompressed(root + packed)) << packed;
    }
    struct Case {
        const char* name;
        std::uint32_t attributes;
        bool compressed;
    };
    // 0x80 appears only when no other bit does, so packed.txt is 0x800 and not 0x880. The others
    // add up: .packed is 0x800 + 0x02, and packed-folder is 0x800 + 0x10.
    for (const Case& c : {Case{"packed.txt", 0x800, true}, Case{"plain.txt", 0x80, false},
                          Case{".packed", 0x802, true}, Case{"packed-folder", 0x810, true},
                          Case{"plain-folder", 0x10, false}}) {
        cVespra find;
        ASSERT_EQ(find.Find(root + c.name, false), c.name);
        // Compared without a mask, since the mounted file system is known to keep the flag.
        EXPECT_EQ(find.FileAttributes(), c.attributes) << c.name;
        EXPECT_EQ(find.IsCompressed(), c.compressed) << c.name;
    }
}

TEST_F(Enumerator, NamesThatAreNotUtf8KeepTheirBytes) {
    // The bytes 0xff and 0xfe occur in no valid UTF-8 text. The space after them also ends the
    // second hex escape, which would otherwise take in any hex digits that followed.
    const std::string odd = "bad\xff\xfe name.txt";
    dir.MakeFile(odd);
    cVespra find;
    // The star has to match across the odd bytes; the next search finds the same name spelt out in
    // full.
    EXPECT_EQ(find.Find(dir / "bad*.txt", false), odd);
    EXPECT_EQ(find.Find(dir / odd, false), odd);
}

TEST_F(Enumerator, LastWriteDateInTheDefaultPattern) {
    struct Case {
        long long unixSeconds;
        const char* tz;
        const char* text;
    };
    const long long april13 = 955634709;  // 2000-04-13 14:05:09 UTC
    const long long midnight = 955584000; // 2000-04-13 00:00:00 UTC
    // 14:05:09 plus 8 hours is 22:05:09, shown as 10:05:09 PM. Midnight less 5 hours falls on the
    // evening before, so the date goes back to the 12th. 45,000 seconds are 12.5 hours, which
    // tests the half hour after noon.
    for (const Case& c :
         {Case{april13, "UTC", "4/13/00 2:05:09 PM"}, Case{midnight, "UTC", "4/13/00 12:00:00 AM"},
          Case{midnight + 45000, "UTC", "4/13/00 12:30:00 PM"},
          Case{april13, "XYZ-8", "4/13/00 10:05:09 PM"},
          Case{midnight, "XYZ+5", "4/12/00 7:00:00 PM"}}) {
        enginetest::ScopedTimeZone zone(c.tz);
        enginetest::SetModified(dir / "one.txt", c.unixSeconds);
        cVespra find;
        ASSERT_EQ(find.Find(dir / "one.txt", false), "one.txt");
        double date = 0, time = 0;
        EXPECT_EQ(find.GetLastWriteDate(date, time), c.text) << c.tz;
        // Relies on SetModified giving the access stamp the same moment as the modification stamp.
        EXPECT_EQ(find.GetLastAccessDate(date, time), c.text) << c.tz;
    }
}

TEST_F(Enumerator, DateOutParametersAreOleAutomationDates) {
    enginetest::SetModified(dir / "one.txt", 955634709); // 2000-04-13 14:05:09 UTC
    cVespra find;
    ASSERT_EQ(find.Find(dir / "one.txt", false), "one.txt");
    // Start values that are no possible result, so a call that did not write them would fail the
    // checks.
    double date = -1, time = -1;
    find.GetLastWriteDate(date, time);
    EXPECT_EQ(date, 36629.0);
    // 50,709 of the day's 86,400 seconds, about 0.587; the date holds only whole days.
    EXPECT_DOUBLE_EQ(time, (14 * 3600 + 5 * 60 + 9) / 86400.0);
}

TEST_F(Enumerator, DateFormatAndSeparatorsOfTheLocale) {
    enginetest::SetModified(dir / "one.txt", 955634709);
    {
        cVespra find;
        // Replaces the default pattern for this object alone. The marker at the end also affects
        // the hours before it, so 14 shows as 02 and as 2, and the quoted word is copied as it
        // stands.
        find.DateFormat("yyyy-mm-dd hh:nn:ss \"at\" h AMPM");
        ASSERT_EQ(find.Find(dir / "one.txt", false), "one.txt");
        double date = 0, time = 0;
        EXPECT_EQ(find.GetLastWriteDate(date, time), "2000-04-13 02:05:09 at 2 PM");
    }
    enginetest::ScopedLocale german("de_DE.UTF-8");
    if (!german.Ok()) {
        // The checks in the block above have already run by now; only the German part is left out.
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    }
    cVespra find;
    ASSERT_EQ(find.Find(dir / "one.txt", false), "one.txt");
    double date = 0, time = 0;
    // Only the date separator changes with the locale: the field order and the PM marker remain
    // those of the default pattern.
    EXPECT_EQ(find.GetLastWriteDate(date, time), "4.13.00 2:05:09 PM");
}

TEST_F(Enumerator, UnrecordedStampGivesTheUnknownText) {
    // The kernel's process folder records no birth times.
    cVespra find;
    if (find.Find("/proc/self/stat", false) != "stat") {
        GTEST_SKIP() << "no /proc";
    }
    double date = 3, time = 0.25;
    EXPECT_EQ(find.GetCreationDate(date, time), "Unknown");
    // Takes effect on the current entry at once, with no new Find.
    find.UnknownDateText("未知");
    EXPECT_EQ(find.GetCreationDate(date, time), "未知");
    // As with a failed search, the arguments keep their values, so a caller must look at the
    // returned text before using them.
    EXPECT_EQ(date, 3);
    EXPECT_EQ(time, 0.25);
}

TEST_F(Enumerator, TheHandleClosesOnEveryPath) {
    // The baseline for the counts below; an open search holds exactly one descriptor.
    const std::size_t before = OpenDescriptors();
    {
        cVespra find;
        ASSERT_NE(find.Find(dir / "*", false), "");
        EXPECT_EQ(OpenDescriptors(), before + 1);
        // The loop has no body: the calls themselves run the search to its end, which is what
        // closes the descriptor.
        while (!find.FindNext().empty()) {
        }
        EXPECT_EQ(OpenDescriptors(), before) << "closed at the end of the entries";

        ASSERT_NE(find.Find(dir / "*", false), "");
        ASSERT_NE(find.Find(dir / "*", false), "");
        EXPECT_EQ(OpenDescriptors(), before + 1) << "a new search replaces the old one";

        // The move hands over the open descriptor, so the count stays the same and the new object
        // goes on with the search.
        cVespra moved(std::move(find));
        EXPECT_EQ(find.FindNext(), "") << "the moved-from object holds no search";
        EXPECT_NE(moved.FindNext(), "");
        EXPECT_EQ(OpenDescriptors(), before + 1);

        cVespra other;
        ASSERT_NE(other.Find(dir / "*", false), "");
        EXPECT_EQ(OpenDescriptors(), before + 2);
        other = std::move(moved);
        // Two searches were open, one in each object. The target's own is closed and the source's
        // is taken over, which leaves one.
        EXPECT_EQ(OpenDescriptors(), before + 1) << "assignment closes the search it replaces";
        // The folder has five entries with the dot names, and the search taken over has given two,
        // so a third must follow.
        EXPECT_NE(other.FindNext(), "");
    }
    EXPECT_EQ(OpenDescriptors(), before) << "closed on destruction";
}

} // namespace
