#include "engine/platform/FolderPrefetch.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {
namespace {

// Requests in flight at most: enough to keep the disk busy, few enough that the folders nearest
// to the walk are not stuck behind a long line of others.
constexpr std::size_t kInFlight = 128;
// Kernel workers for them. A cold folder costs a disk read or two; the disk answers many more
// side by side than the file-information reader's few workers ask for.
constexpr unsigned kWorkers = 32;
// Folders read ahead and not yet reached by the walk, at most: a tree far larger than the
// cache does not push out what the walk needs next.
constexpr std::size_t kLead = 4096;
// A folder reading slower than this may have waited for the disk (a warm one takes a few tens of
// microseconds); it did when this thread's count of blocks read has grown meanwhile (a reading
// slowed by the machine's load or by a progress hook has not). Reading ahead begins once slow
// readings clearly outnumber quick ones.
constexpr double kSlowReading = 60e-6;
constexpr int kSlowScore = 2;
constexpr int kSwitchOn = 32;
// The name looked up inside each folder: one byte, so the lookup costs nothing but the reading,
// and a control character, which hardly any file is named. Found or not, the folder is read.
constexpr char kProbe[] = "\x01";
// Requests handed over together, and folders the walk reads between collecting the answers.
constexpr unsigned kBatch = 16;
constexpr std::uint64_t kCancelTag = ~std::uint64_t{0};

// Whether the walk has passed (or is at) the folder at place.
bool Passed(const FolderPrefetch::Place& place, const FolderPrefetch::Place& walk) {
    return !(place > walk);
}

// The blocks this thread has had read from a disk so far; -1 where the kernel keeps no count.
long BlocksRead() {
    static const bool counted = ::access("/proc/self/io", F_OK) == 0;
    struct rusage usage;
    if (!counted || ::getrusage(RUSAGE_THREAD, &usage) != 0) {
        return -1;
    }
    return usage.ru_inblock;
}

} // namespace

FolderPrefetch::FolderPrefetch(const std::string& root, bool wanted)
    : m_possible(wanted && RingWanted() && !OnNetwork(root)), m_root(root) {
    if (!m_root.empty() && m_root.back() != '/') {
        m_root += '/';
    }
    if (m_possible) {
        m_blocksRead = BlocksRead();
    }
}

FolderPrefetch::~FolderPrefetch() {
    if (!Active()) {
        return;
    }
    io_uring* ring = m_ring.Get();
    if (m_inFlight > 0) {
        // Those not started yet need not run at all; those running are waited for.
        if (io_uring_sqe* sqe = io_uring_get_sqe(ring)) {
            io_uring_prep_cancel64(sqe, 0, IORING_ASYNC_CANCEL_ANY);
            io_uring_sqe_set_data64(sqe, kCancelTag);
        }
    }
    while (m_inFlight > 0) {
        const int r = io_uring_submit_and_wait(ring, 1);
        if (r < 0 && r != -EINTR && r != -EAGAIN && r != -EBUSY) {
            break;
        }
        io_uring_cqe* cqe;
        unsigned seen = 0;
        unsigned head;
        io_uring_for_each_cqe(ring, head, cqe) {
            ++seen;
            if (io_uring_cqe_get_data64(cqe) != kCancelTag) {
                --m_inFlight;
            }
        }
        io_uring_cq_advance(ring, seen);
    }
    m_ring.Close();
}

bool FolderPrefetch::Open() {
    if (Active()) {
        return true;
    }
    struct stat info;
    if (!m_possible || m_failed || ::stat(m_root.empty() ? "." : m_root.c_str(), &info) != 0 ||
        !m_ring.Open(kInFlight, 2 * kInFlight, {IORING_OP_STATX}, kWorkers)) {
        m_failed = true;
        m_possible = false;
        return false;
    }
    m_device = info.st_dev;
    m_slots.resize(kInFlight);
    m_free.reserve(kInFlight);
    for (std::size_t i = kInFlight; i > 0; --i) {
        m_free.push_back(i - 1);
    }
    return true;
}

void FolderPrefetch::SwitchOn() {
    m_forced = true;
}

FolderPrefetch::Wanted FolderPrefetch::Read(const Place& place, double seconds) {
    if (!m_possible) {
        return Wanted::Nothing;
    }
    if (!Active()) {
        if (!m_forced) {
            bool slow = seconds > kSlowReading;
            if (slow && m_blocksRead >= 0) {
                const long blocks = BlocksRead();
                slow = blocks > m_blocksRead;
                m_blocksRead = blocks;
            }
            m_slowness = std::max(0, m_slowness + (slow ? kSlowScore : -1));
            if (m_slowness < kSwitchOn) {
                return Wanted::Nothing;
            }
        }
        return Open() ? Wanted::Everything : Wanted::Nothing;
    }
    // What the walk has passed needs no place in memory any more.
    while (!m_learnt.empty() && *m_learnt.begin() < place) {
        m_learnt.erase(m_learnt.begin());
    }
    const auto learnt = m_learnt.find(place);
    if (learnt != m_learnt.end()) {
        m_learnt.erase(learnt);
        return Wanted::Nothing; // its subfolders are known already
    }
    return Wanted::Subfolders;
}

void FolderPrefetch::Add(std::string_view parent, std::string_view name, Place place) {
    if (!Active()) {
        return;
    }
    Folder folder{std::move(place), {}};
    folder.path.reserve(parent.size() + name.size() + 1);
    folder.path.append(parent).append(name).append(1, '/');
    if (folder.path.size() + sizeof kProbe >= PATH_MAX) {
        return; // the walk opens such a folder relative to its parent: let it be
    }
    m_waiting.push_back(std::move(folder));
    std::push_heap(m_waiting.begin(), m_waiting.end(), Later());
}

void FolderPrefetch::Learn(const Folder& folder) {
    struct stat info;
    if (::fstatat(AT_FDCWD, folder.path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(info.st_mode) || info.st_dev != m_device) {
        return; // gone, or another file system: the walk sees to it
    }
    // A folder's link count is two and one for each subfolder on most file systems (one where
    // it does not count them): with two it has none, and its listing need not be read here.
    if (info.st_nlink == 2) {
        m_learnt.insert(folder.place);
        return;
    }
    // Read as the walk reads it, so that its subfolders' places are those the walk will see.
    m_scratch.assign(folder.path).append(1, '*');
    if (m_listing.First(m_scratch)) {
        m_listing.EachEntry(0, [&](std::string_view name, unsigned char type, std::size_t end) {
            if ((type == DT_DIR || type == DT_UNKNOWN) && name.front() != '.') {
                Place place = folder.place;
                place.push_back(end);
                Add(folder.path, name, std::move(place));
            }
        });
        m_listing.Close();
    }
    m_learnt.insert(folder.place);
}

void FolderPrefetch::Reap(const Place& walk) {
    io_uring* ring = m_ring.Get();
    io_uring_cqe* cqe;
    unsigned seen = 0;
    unsigned head;
    std::size_t done[kInFlight];
    std::size_t count = 0;
    io_uring_for_each_cqe(ring, head, cqe) {
        ++seen;
        const std::uint64_t data = io_uring_cqe_get_data64(cqe);
        if (data == kCancelTag) {
            continue;
        }
        --m_inFlight;
        // Found or not, the folder was read; any other answer: it cannot be (not a folder,
        // not readable), and the walk finds as much.
        if (cqe->res == 0 || cqe->res == -ENOENT) {
            done[count++] = static_cast<std::size_t>(data);
        } else {
            m_free.push_back(static_cast<std::size_t>(data));
        }
    }
    io_uring_cq_advance(ring, seen);
    for (std::size_t i = 0; i < count; ++i) {
        Slot& slot = m_slots[done[i]];
        if (!Passed(slot.folder.place, walk) && m_learnt.size() < kLead) {
            Learn(slot.folder);
        }
        m_free.push_back(done[i]);
    }
}

void FolderPrefetch::Pump(const Place& place) {
    if (!Active() || (m_waiting.empty() && m_inFlight == 0)) {
        return;
    }
    io_uring* ring = m_ring.Get();
    Reap(place);
    while (!m_waiting.empty() && !m_free.empty() && m_learnt.size() + m_inFlight < kLead) {
        std::pop_heap(m_waiting.begin(), m_waiting.end(), Later());
        Folder folder = std::move(m_waiting.back());
        m_waiting.pop_back();
        if (Passed(folder.place, place)) {
            continue;
        }
        io_uring_sqe* sqe = io_uring_get_sqe(ring);
        if (sqe == nullptr) {
            break;
        }
        const std::size_t index = m_free.back();
        m_free.pop_back();
        Slot& slot = m_slots[index];
        slot.folder = std::move(folder);
        slot.probe.assign(slot.folder.path).append(kProbe);
        io_uring_prep_statx(sqe, AT_FDCWD, slot.probe.c_str(), AT_SYMLINK_NOFOLLOW, 0,
                            &slot.buffer);
        io_uring_sqe_set_data64(sqe, index);
        ++m_inFlight;
    }
    // One system call hands over the new requests and brings in the answers come meanwhile
    // (collected with the next folder); it costs as much as reading a warm folder, so it waits
    // for a batch unless the disk is running out of work.
    const unsigned ready = io_uring_sq_ready(ring);
    if (ready >= kBatch || (ready > 0 && m_inFlight - ready < kBatch) || ++m_sinceEnter >= kBatch) {
        m_sinceEnter = 0;
        io_uring_submit_and_get_events(ring);
    }
}

} // namespace platform
