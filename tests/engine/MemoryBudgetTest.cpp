// The budget that fails a search's allocations before a control group's memory limit, with a
// group simulated by a function, and the reading of a group's files from a folder laid out as
// the kernel lays them out.
#include "engine/fs/MemoryBudget.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <new>
#include <string>

namespace {

using platform::MemoryBudget;

constexpr std::uint64_t kMiB = 1u << 20;

// A group whose use grows by twice what is drawn (the allocations that draw on nothing grow
// with the ones that do), read through the budget's reader.
struct SimulatedGroup {
    std::uint64_t limit = 160 * kMiB;
    std::uint64_t used = 40 * kMiB;
    bool limited = true;
    MemoryBudget budget{[this] { return MemoryBudget::Reading{limited, limit, used}; }};

    // Draws chunks until the budget refuses one; returns the chunks drawn.
    int DrawUntilRefused(std::uint64_t chunk) {
        for (int drawn = 0; drawn < 100000; ++drawn) {
            try {
                budget.Draw(chunk);
            } catch (const std::bad_alloc&) {
                return drawn;
            }
            used += 2 * chunk;
            EXPECT_LE(used, limit) << "past the limit after " << drawn << " chunks";
        }
        return -1;
    }
};

TEST(MemoryBudget, RefusesBeforeTheLimitAndNotLongBefore) {
    struct Case {
        std::uint64_t limit;
        std::uint64_t used;
        std::uint64_t chunk;
    };
    for (const Case c : {Case{160 * kMiB, 40 * kMiB, 64 << 10}, Case{160 * kMiB, 40 * kMiB, kMiB},
                         Case{2048 * kMiB, 100 * kMiB, kMiB}, Case{64 * kMiB, 30 * kMiB, 4096}}) {
        SCOPED_TRACE(std::to_string(c.limit / kMiB) + " MiB limit, chunks of " +
                     std::to_string(c.chunk));
        SimulatedGroup group;
        group.limit = c.limit;
        group.used = c.used;
        const int drawn = group.DrawUntilRefused(c.chunk);
        ASSERT_GT(drawn, 0);
        const std::uint64_t reserve = MemoryBudget::ReserveFor(c.limit);
        // Refused with the reserve still free but for the last step's growth, and within a
        // little of it.
        EXPECT_LE(group.used, c.limit - reserve + 2 * (MemoryBudget::kLeastStep + c.chunk));
        EXPECT_GE(group.used + reserve + 2 * MemoryBudget::kLeastStep + 4 * c.chunk, c.limit);
        // The group is read now and then, not for every draw.
        EXPECT_LT(group.budget.Readings(), 60u) << drawn << " draws";
    }
}

TEST(MemoryBudget, WithoutALimitReadsOncePerStep) {
    SimulatedGroup group;
    group.limited = false;
    for (int i = 0; i < 100000; ++i) {
        group.budget.Draw(4096); // 400 MB in all
    }
    EXPECT_EQ(group.budget.Readings(), 1 + 100000 * 4096 / MemoryBudget::kUnlimitedStep);
}

TEST(MemoryBudget, RoomFreedByAFailureServesTheNextDraw) {
    SimulatedGroup group;
    ASSERT_GT(group.DrawUntilRefused(kMiB), 0);
    // Every draw is refused while the use stays...
    EXPECT_THROW(group.budget.Draw(4096), std::bad_alloc);
    // ...and the search's memory freed, the next one is served.
    group.used = 40 * kMiB;
    EXPECT_NO_THROW(group.budget.Draw(4096));
    EXPECT_GT(group.DrawUntilRefused(kMiB), 20);
}

TEST(MemoryBudget, ARequestLargerThanTheRoomIsRefusedAtOnce) {
    SimulatedGroup group;
    EXPECT_THROW(group.budget.Draw(group.limit), std::bad_alloc);
    EXPECT_NO_THROW(group.budget.Draw(kMiB));
}

void Write(const std::string& file, const std::string& text) {
    std::ofstream(file) << text;
}

TEST(GroupMemory, V2TakesTheSmallestRoomUpTheTreeLeavingOutReclaimableMemory) {
    const enginetest::TempDir root;
    root.MakeFolder("user");
    root.MakeFolder("user/app");
    // The root has no limit files; the parent a loose limit, the group a tight one.
    Write(root / "user/memory.max", "1000000000\n");
    Write(root / "user/memory.current", "300000000\n");
    Write(root / "user/memory.stat", "anon 100000000\nfile 200000000\n");
    Write(root / "user/app/memory.max", "160000000\n");
    Write(root / "user/app/memory.current", "150000000\n");
    // 90 MB of cache, of which 10 MB mapped and 5 MB shared memory; 20 MB reclaimable slab.
    Write(root / "user/app/memory.stat",
          "anon 30000000\nfile 90000000\nkernel 30000000\nshmem 5000000\nfile_mapped "
          "10000000\nslab_reclaimable 20000000\nslab 25000000\n");
    const MemoryBudget::Reading reading =
        platform::ReadGroupMemory(root / "user/app/", root.Path(), true);
    EXPECT_TRUE(reading.limited);
    EXPECT_EQ(reading.limit, 160000000u);
    EXPECT_EQ(reading.used, 150000000u - (90000000u - 15000000u) - 20000000u);

    // A parent with less room left counts instead.
    Write(root / "user/memory.max", "150000000\n");
    const MemoryBudget::Reading parent =
        platform::ReadGroupMemory(root / "user/app/", root.Path(), true);
    EXPECT_EQ(parent.limit, 150000000u);
    EXPECT_EQ(parent.used, 100000000u);

    Write(root / "user/memory.max", "max\n");
    Write(root / "user/app/memory.max", "max\n");
    EXPECT_FALSE(platform::ReadGroupMemory(root / "user/app/", root.Path(), true).limited);
}

TEST(GroupMemory, V1CountsTheProcessesMemoryNotTheCaches) {
    const enginetest::TempDir root;
    root.MakeFolder("job");
    Write(root / "memory.limit_in_bytes", "9223372036854771712\n");
    Write(root / "memory.stat", "total_rss 500000000\n");
    Write(root / "job/memory.limit_in_bytes", "167772160\n");
    Write(root / "job/memory.stat",
          "cache 90000000\nrss 60000000\nshmem 1000000\nmapped_file 8000000\ntotal_cache "
          "90000000\ntotal_rss 60000000\ntotal_shmem 1000000\ntotal_mapped_file 8000000\n");
    const MemoryBudget::Reading reading =
        platform::ReadGroupMemory(root / "job/", root.Path(), false);
    EXPECT_TRUE(reading.limited);
    EXPECT_EQ(reading.limit, 167772160u);
    EXPECT_EQ(reading.used, 69000000u);
}

TEST(GroupMemory, FindsTheGroupFolderOfEitherVersion) {
    const enginetest::TempDir files;
    const std::string mounts =
        "25 30 0:22 / /sys/fs/cgroup rw,nosuid - tmpfs tmpfs rw,mode=755\n"
        "26 25 0:23 / /sys/fs/cgroup/unified rw shared:5 - cgroup2 cgroup2 rw\n"
        "27 25 0:24 / /sys/fs/cgroup/memory rw shared:6 - cgroup cgroup rw,memory\n"
        "28 25 0:25 / /sys/fs/cgroup/cpu rw shared:7 - cgroup cgroup rw,cpu\n";
    Write(files / "mountinfo", mounts);
    // v1's memory hierarchy, where it is mounted.
    Write(files / "cgroup", "4:memory:/jobs/one\n1:cpu:/\n0::/\n");
    platform::GroupFolder folder = platform::FindMemoryGroup(files / "cgroup", files / "mountinfo");
    EXPECT_EQ(folder.group, "/sys/fs/cgroup/memory/jobs/one/");
    EXPECT_EQ(folder.root, "/sys/fs/cgroup/memory/");
    EXPECT_FALSE(folder.v2);

    // v2 alone, and the root group.
    Write(files / "mountinfo", "26 25 0:23 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n");
    Write(files / "cgroup", "0::/user.slice/app.scope\n");
    folder = platform::FindMemoryGroup(files / "cgroup", files / "mountinfo");
    EXPECT_EQ(folder.group, "/sys/fs/cgroup/user.slice/app.scope/");
    EXPECT_TRUE(folder.v2);
    Write(files / "cgroup", "0::/\n");
    EXPECT_EQ(platform::FindMemoryGroup(files / "cgroup", files / "mountinfo").group,
              "/sys/fs/cgroup/");

    // No memory controller mounted.
    Write(files / "mountinfo", mounts.substr(0, mounts.find("27 ")));
    Write(files / "cgroup", "4:memory:/jobs/one\n");
    EXPECT_TRUE(platform::FindMemoryGroup(files / "cgroup", files / "mountinfo").group.empty());
}

} // namespace
