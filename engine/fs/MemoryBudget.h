#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace platform {

// A memory limit of the program's control group counts like an address-space limit: past it the
// kernel would kill the program instead of failing an allocation, so the search's large
// allocations draw on a budget that fails them (std::bad_alloc) first. The budget is what the
// group has left after a reserve for the window; it is read from the group's files only once so
// many bytes have been drawn since the last reading (a quarter of what was left then), so a draw
// costs an atomic addition while the limit is far.
class MemoryBudget {
public:
    // What a reading of the group found: whether a limit holds, the smallest limit of the group
    // and its ancestors, and what of it is in use and cannot be reclaimed (the cache of files and
    // the reclaimable kernel caches do not count: the kernel frees them before it kills).
    struct Reading {
        bool limited = false;
        std::uint64_t limit = 0;
        std::uint64_t used = 0;
    };
    using Reader = std::function<Reading()>;

    // Never less than this is kept back for the window (and the allocations that draw on no
    // budget), and never less than an eighth of the limit.
    static constexpr std::uint64_t kLeastReserve = 24u << 20;
    // Without a limit the group is read again after this much, in case it gets one.
    static constexpr std::size_t kUnlimitedStep = 64u << 20;
    // Near the limit a reading comes at least this often.
    static constexpr std::size_t kLeastStep = 256u << 10;

    explicit MemoryBudget(Reader reader) : m_reader(std::move(reader)) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Before allocating bytes: throws std::bad_alloc when they would leave less than the
    // reserve. Any thread.
    void Draw(std::size_t bytes) {
        const std::size_t drawn = m_drawn.fetch_add(bytes, std::memory_order_relaxed) + bytes;
        if (drawn >= m_step.load(std::memory_order_relaxed)) {
            Check(bytes);
        }
    }

    // The reserve kept back under a limit.
    static std::uint64_t ReserveFor(std::uint64_t limit);
    // The readings made so far (for tests).
    std::size_t Readings() const { return m_readings.load(std::memory_order_relaxed); }

private:
    void Check(std::size_t bytes);

    Reader m_reader;
    std::mutex m_lock; // one reading at a time
    std::atomic<std::size_t> m_drawn{0};
    std::atomic<std::size_t> m_step{0}; // the first draw reads
    std::atomic<std::size_t> m_readings{0};
};

// What the files of a control group say of its memory, for a group folder (with its separator)
// and the folder of the hierarchy's root above which nothing is read: each level up to the root
// with a limit of its own gives its room, and the smallest room counts. Cgroup v2 reads memory.max,
// memory.current and memory.stat; v1 memory.limit_in_bytes and memory.stat.
MemoryBudget::Reading ReadGroupMemory(const std::string& group, const std::string& root, bool v2);

// The memory folder of this process's group and its hierarchy's root, from /proc/self/cgroup and
// /proc/self/mountinfo (or the files given, for tests), v1's memory hierarchy before v2's. Empty
// when the process is in none with a memory controller.
struct GroupFolder {
    std::string group; // with a separator
    std::string root;
    bool v2 = false;
};
GroupFolder FindMemoryGroup(const std::string& cgroupFile = "/proc/self/cgroup",
                            const std::string& mountinfoFile = "/proc/self/mountinfo");

// The program's budget, on its own group.
MemoryBudget& ProcessMemoryBudget();

// Draws on the program's budget; see MemoryBudget::Draw. Small draws are gathered on their
// thread first, so that readers drawing for every folder do not contend for one counter.
inline void DrawMemory(std::size_t bytes) {
    constexpr std::size_t kGathered = 64u << 10;
    thread_local std::size_t gathered = 0;
    gathered += bytes;
    if (gathered >= kGathered) {
        const std::size_t drawn = gathered;
        gathered = 0;
        ProcessMemoryBudget().Draw(drawn);
    }
}

} // namespace platform
