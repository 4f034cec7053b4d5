#include "engine/fs/MemoryBudget.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <string_view>
#include <vector>

namespace platform {

std::uint64_t MemoryBudget::ReserveFor(std::uint64_t limit) {
    return std::max<std::uint64_t>(kLeastReserve, limit / 8);
}

void MemoryBudget::Check(std::size_t bytes) {
    const std::lock_guard<std::mutex> held(m_lock);
    // Another thread read while this one waited: these bytes count toward the next reading.
    if (m_drawn.load(std::memory_order_relaxed) < m_step.load(std::memory_order_relaxed)) {
        return;
    }
    m_drawn.store(0, std::memory_order_relaxed);
    const Reading now = m_reader();
    m_readings.fetch_add(1, std::memory_order_relaxed);
    if (!now.limited) {
        m_step.store(kUnlimitedStep, std::memory_order_relaxed);
        return;
    }
    const std::uint64_t reserve = ReserveFor(now.limit);
    const std::uint64_t room = now.limit > now.used ? now.limit - now.used : 0;
    if (room < reserve || room - reserve < bytes) {
        // The next draw reads again: the memory the failure frees makes room for a later one.
        m_step.store(0, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    // What is drawn between readings may bring as much again that draws on nothing (the rows'
    // fixed part, the places of the paths): a quarter of what is left keeps clear of the reserve.
    const std::uint64_t left = room - reserve - bytes;
    const std::uint64_t step = std::max<std::uint64_t>(left / 4, kLeastStep);
    m_step.store(static_cast<std::size_t>(
                     std::min<std::uint64_t>(step, std::numeric_limits<std::size_t>::max())),
                 std::memory_order_relaxed);
}

namespace {

// A number of bytes, or none for "max", a missing file or another text.
bool ReadNumber(const std::string& file, std::uint64_t& value) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text)) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The fields of memory.stat asked for, 0 for those it does not have.
std::vector<std::uint64_t> ReadStat(const std::string& file,
                                    const std::vector<std::string_view>& keys) {
    std::vector<std::uint64_t> values(keys.size(), 0);
    std::ifstream in(file);
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value) {
        const auto found = std::find(keys.begin(), keys.end(), key);
        if (found != keys.end()) {
            values[static_cast<std::size_t>(found - keys.begin())] = value;
        }
    }
    return values;
}

// Above this a v1 limit means none (the kernel writes the largest page multiple).
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 60;

// What a level holds that the kernel cannot take back without killing: not the files' cache
// (but the part of it mapped into processes, and shared memory, which is not freed either), not
// the reclaimable kernel caches (the folders' and files' entries a walk leaves behind).
bool LevelUse(const std::string& dir, bool v2, std::uint64_t& used) {
    if (v2) {
        std::uint64_t current = 0;
        if (!ReadNumber(dir + "memory.current", current)) {
            return false;
        }
        const auto stat =
            ReadStat(dir + "memory.stat", {"file", "shmem", "file_mapped", "slab_reclaimable"});
        const std::uint64_t freed = stat[0] - std::min(stat[0], stat[1] + stat[2]) + stat[3];
        used = current > freed ? current - freed : 0;
        return true;
    }
    // v1 counts the kernel's caches in its usage without saying which are reclaimable.
    const auto stat =
        ReadStat(dir + "memory.stat", {"total_rss", "total_shmem", "total_mapped_file"});
    used = stat[0] + stat[1] + stat[2];
    return true;
}

} // namespace

MemoryBudget::Reading ReadGroupMemory(const std::string& group, const std::string& root, bool v2) {
    MemoryBudget::Reading best;
    std::string dir = group;
    for (;;) {
        std::uint64_t limit = 0;
        std::uint64_t used = 0;
        if (ReadNumber(dir + (v2 ? "memory.max" : "memory.limit_in_bytes"), limit) &&
            limit < kNoLimit && LevelUse(dir, v2, used)) {
            used = std::min(used, limit);
            if (!best.limited || limit - used < best.limit - best.used) {
                best = {true, limit, used};
            }
        }
        if (dir.size() <= root.size() || dir.size() < 2) {
            break;
        }
        const std::size_t slash = dir.rfind('/', dir.size() - 2);
        if (slash == std::string::npos) {
            break;
        }
        dir.resize(slash + 1);
    }
    return best;
}

GroupFolder FindMemoryGroup(const std::string& cgroupFile, const std::string& mountinfoFile) {
    // hierarchy-id:controllers:path; v2's line is "0::path".
    std::string v1Path;
    std::string v2Path;
    bool haveV1 = false;
    bool haveV2 = false;
    {
        std::ifstream in(cgroupFile);
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t first = line.find(':');
            const std::size_t second =
                first == std::string::npos ? first : line.find(':', first + 1);
            if (second == std::string::npos) {
                continue;
            }
            const std::string controllers = line.substr(first + 1, second - first - 1);
            const std::string path = line.substr(second + 1);
            if (line.compare(0, first, "0") == 0 && controllers.empty()) {
                v2Path = path;
                haveV2 = true;
            }
            std::stringstream list(controllers);
            std::string controller;
            while (std::getline(list, controller, ',')) {
                if (controller == "memory") {
                    v1Path = path;
                    haveV1 = true;
                }
            }
        }
    }
    GroupFolder v1;
    GroupFolder v2;
    std::ifstream in(mountinfoFile);
    std::string line;
    while (std::getline(in, line)) {
        // id parent device root mount-point options [optional...] - type source super-options
        std::istringstream fields(line);
        std::string id, parent, device, mountRoot, point, options, field;
        fields >> id >> parent >> device >> mountRoot >> point >> options;
        while (fields >> field && field != "-") {
        }
        std::string type, source, super;
        fields >> type >> source >> super;
        const auto folderOf = [&](const std::string& path, bool isV2) {
            // Inside a namespace of its own the group's path is already below the mount's root.
            const std::string below =
                mountRoot != "/" && path.compare(0, mountRoot.size(), mountRoot) == 0
                    ? path.substr(mountRoot.size())
                    : path;
            GroupFolder folder;
            folder.root = point + "/";
            folder.group = point + (below.empty() || below.front() != '/' ? "/" : "") + below;
            if (folder.group.back() != '/') {
                folder.group += '/';
            }
            folder.v2 = isV2;
            return folder;
        };
        if (type == "cgroup" && haveV1 && v1.group.empty()) {
            std::stringstream list(super);
            std::string option;
            while (std::getline(list, option, ',')) {
                if (option == "memory") {
                    v1 = folderOf(v1Path, false);
                }
            }
        } else if (type == "cgroup2" && haveV2 && v2.group.empty()) {
            v2 = folderOf(v2Path, true);
        }
    }
    // The memory controller is in one hierarchy only; v1's, where it is mounted.
    return !v1.group.empty() ? v1 : v2;
}

MemoryBudget& ProcessMemoryBudget() {
    // The group is looked up at each reading: a process may be moved to another one.
    static MemoryBudget budget([] {
        const GroupFolder folder = FindMemoryGroup();
        if (folder.group.empty()) {
            return MemoryBudget::Reading{};
        }
        return ReadGroupMemory(folder.group, folder.root, folder.v2);
    });
    return budget;
}

} // namespace platform
