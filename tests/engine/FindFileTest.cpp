/*
 * Tests that a directory search, a file descriptor and a set of folder identities keep their state
 * right when moved or grown. A search is begun either by opening a folder with a pattern or by
 * adopting records read beforehand, and both ways must list the same entries. The move tests take
 * a baseline from a search left in place, then compare it with what is read before and after the
 * move. Counts of the process's open descriptors, taken before, during and after, show a
 * descriptor leaked or closed too early.
 */
#include "TestSupport.h"

#include "engine/fs/FindFile.h"
#include "engine/fs/WalkTypes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using enginetest::TempDir;
using platform::FindFile;

// The iterator's own descriptor on /proc/self/fd is counted too, in each call alike, so a result
// means something only when compared with another result of this function.
std::size_t OpenDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

// What a caller learns of an entry: its name, and what only a question to the folder's
// descriptor tells (the size and the kind).
struct Entry {
    std::string name;
    std::uint32_t size = 0;
    bool folder = false;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& entry) {
    return out << entry.name << ' ' << entry.size << (entry.folder ? " folder" : "");
}

// Asking for the data matters beyond its value: in an adopted search it is what makes the cursor
// open a descriptor, which the counts in the move test rely on.
Entry Read(FindFile& find) {
    Entry entry;
    entry.name = std::string(find.Name());
    entry.size = find.Data().sizeLow;
    entry.folder = find.IsDirectory();
    return entry;
}

// Starts at the entry the cursor stands on, not at the first of the folder. An open cursor already
// has an entry, so it is read before Next is called; after the last one the cursor is spent.
std::vector<Entry> ListAll(FindFile& find) {
    std::vector<Entry> entries;
    if (find.IsOpen()) {
        do {
            entries.push_back(Read(find));
        } while (find.Next());
    }
    return entries;
}

// A folder as a reader hands it over: every record read, the types as the directory gives them.
platform::FolderListing ListingOf(const std::string& folder) {
    platform::FolderListing listing;
    const int fd = platform::OpenFolder(folder);
    std::size_t capacity = 0;
    // The result is set to Opened only when both the open and the read succeed; otherwise it keeps
    // its default. The descriptor is closed below either way, so the listing leaves none open to
    // disturb the counts.
    if (fd >= 0 && platform::ReadFolderRecords(fd, listing.records, capacity, listing.used)) {
        listing.result = platform::OpenResult::Opened;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return listing;
}

class FindFileMove : public testing::Test {
protected:
    void SetUp() override {
        // Sizes that tell the entries apart, so an answer read through the wrong descriptor, or
        // none, shows.
        for (int i = 1; i <= 12; ++i) {
            dir.MakeFile("file" + std::to_string(i) + ".txt", static_cast<std::size_t>(i * 7));
        }
        // A folder whose name also matches *.txt, so the kind of an entry is tested along with its
        // size.
        dir.MakeFolder("sub.txt");
        other.MakeFile("elsewhere.txt", 3);
    }
    // Starts the same search in one of two ways. The wildcard given to Adopt is a member of the
    // fixture, so it outlives the cursors made in a test body.
    bool Open(FindFile& find, bool adopted) {
        if (!adopted) {
            return find.First(dir / "*.txt");
        }
        return find.Adopt(ListingOf(dir.Path()), dir.Path(), dir.Path().size(), wildcard);
    }
    TempDir dir;
    TempDir other;
    platform::Wildcard wildcard{"*.txt"};
};

TEST_F(FindFileMove, AMovedSearchGoesOnWithTheSameEntries) {
    struct Case {
        bool adopted;     // a folder a reader read, matched by the caller's wildcard
        bool assigned;    // moved onto a cursor with a search of its own open
        std::size_t read; // entries read before the move
    };
    const Case cases[] = {
        {false, false, 0}, {false, false, 5}, {false, false, 12}, {false, true, 0},
        {false, true, 5},  {false, true, 12}, {true, false, 0},   {true, false, 5},
        {true, false, 12}, {true, true, 0},   {true, true, 5},    {true, true, 12},
    };
    std::vector<Entry> expected;
    {
        FindFile find;
        ASSERT_TRUE(find.First(dir / "*.txt"));
        expected = ListAll(find);
    }
    // Twelve files and the folder sub.txt. A case that reads 12 entries before the move thus
    // leaves the cursor on the last one, and Next still succeeds each time.
    ASSERT_EQ(expected.size(), 13u);

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "adopted " << c.adopted << ", assigned " << c.assigned
                                        << ", read " << c.read);
        const std::size_t before = OpenDescriptors();
        std::vector<Entry> seen;
        {
            auto source = std::make_unique<FindFile>();
            ASSERT_TRUE(Open(*source, c.adopted));
            for (std::size_t i = 0; i < c.read; ++i) {
                seen.push_back(Read(*source));
                ASSERT_TRUE(source->Next());
            }
            std::optional<FindFile> held;
            if (c.assigned) {
                // The replaced search runs over the other folder, so an entry of it left behind by
                // the assignment would show up as elsewhere.txt.
                ASSERT_TRUE(held.emplace().First(other / "*"));
                *held = std::move(*source);
            } else {
                held.emplace(std::move(*source));
            }
            FindFile& moved = *held;
            EXPECT_FALSE(source->IsOpen()) << "the moved-from cursor holds no search";
            EXPECT_TRUE(source->Name().empty());
            EXPECT_FALSE(source->Next());
            // Closing and destroying the moved-from cursor comes before the count, so that if it
            // still closed the descriptor it gave away, the count would be one short.
            source->Close();
            source.reset();
            // The descriptor of the search moved is the moved-to cursor's alone (an adopted search
            // opens one only once an entry's record is asked for); the replaced search's is closed.
            EXPECT_EQ(OpenDescriptors(), before + (c.adopted && c.read == 0 ? 0 : 1));

            EXPECT_TRUE(moved.IsOpen());
            const std::vector<Entry> rest = ListAll(moved);
            // With 5 entries read before the move, the cursor stands on the sixth, so the rest
            // holds 8 and the two parts make 13, with none repeated or skipped.
            seen.insert(seen.end(), rest.begin(), rest.end());
            EXPECT_FALSE(moved.IsOpen());
        }
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(OpenDescriptors(), before) << "every descriptor closed, once";
    }
}

TEST_F(FindFileMove, AMovedFromCursorIsClosedAndSearchesAnew) {
    std::vector<Entry> expected;
    {
        FindFile find;
        ASSERT_TRUE(find.First(dir / "*.txt"));
        expected = ListAll(find);
    }
    FindFile source;
    ASSERT_TRUE(source.First(dir / "*.txt"));
    // Moves past the first entry, so a later search that resumed the old position would come out
    // short of the baseline.
    ASSERT_TRUE(source.Next());
    FindFile moved(std::move(source));
    EXPECT_FALSE(source.IsOpen());
    EXPECT_EQ(source.Attributes(), 0u);
    EXPECT_FALSE(source.Status().Known());
    source.Close();

    // The same object is used again, first with a new search and then with an adopted listing,
    // while the cursor it was moved to still holds its own search.
    ASSERT_TRUE(source.First(dir / "*.txt"));
    EXPECT_EQ(ListAll(source), expected);
    ASSERT_TRUE(source.Adopt(ListingOf(dir.Path()), dir.Path(), dir.Path().size(), wildcard));
    EXPECT_EQ(ListAll(source), expected);
}

TEST(FileDescriptor, ClosesOnceWhereverItWasMoved) {
    const std::size_t before = OpenDescriptors();
    {
        platform::FileDescriptor first(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(first);
        const int fd = first.Get();
        platform::FileDescriptor second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.Get(), fd);
        platform::FileDescriptor third(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // The first is empty by now, so the second and third own one descriptor each.
        EXPECT_EQ(OpenDescriptors(), before + 2);
        third = std::move(second);
        EXPECT_EQ(OpenDescriptors(), before + 1) << "the one replaced is closed";
        EXPECT_EQ(third.Get(), fd);
        EXPECT_FALSE(second);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(FolderSet, EachFolderOnceByDeviceAndInode) {
    platform::FolderSet set;
    EXPECT_TRUE(set.Insert({0, 0})) << "the zero identity is a folder like any other";
    EXPECT_FALSE(set.Insert({0, 0}));
    // Enough to grow many times; the same inodes on other devices are other folders.
    constexpr ino_t kFolders = 50000;
    std::size_t added = 0;
    for (dev_t device = 0; device < 3; ++device) {
        for (ino_t inode = 1; inode <= kFolders; ++inode) {
            // Multiples of 4096 have their low twelve bits zero, so the identities differ only in
            // the higher bits and the device. Inodes start at 1 here, which keeps {0, 0} out of
            // the 150000 pairs counted.
            added += set.Insert({device, inode * 4096}) ? 1 : 0;
        }
    }
    EXPECT_EQ(added, 3 * kFolders);
    std::size_t again = 0;
    for (dev_t device = 0; device < 3; ++device) {
        for (ino_t inode = 1; inode <= kFolders; ++inode) {
            again += set.Insert({device, inode * 4096}) ? 1 : 0;
        }
    }
    EXPECT_EQ(again, 0u);
    // Inode 4096 is already in the set for devices 0 to 2, so only the device makes this one new.
    EXPECT_TRUE(set.Insert({3, 4096}));
    EXPECT_FALSE(set.Insert({0, 0}));
}

} // namespace
