#include "engine/FileInfoReader.h"

#include "engine/mVespra.h"
#include "engine/platform/FindFile.h"
#include "engine/platform/LocaleFormat.h"
#include "engine/platform/PathSeparator.h"
#include "engine/platform/Ring.h"
#include "engine/platform/Unicode.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <liburing.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mVespra {
namespace {

using platform::kPathSeparator;

// Paths whose status may be asked for ahead of the one being read. Refilled once a quarter of
// it is free, so each submission carries a batch.
constexpr std::size_t kWindow = 512;
constexpr std::size_t kRefill = kWindow / 4;
// Folders held open ahead at most: well under any open-file limit.
constexpr std::size_t kFoldersAhead = 64;
constexpr unsigned kRingEntries = 256;
// On a warm cache a status request takes a microsecond, less than handing it to one of many idle
// kernel workers, which wakes one for each: two nearly keep up with the list, and this thread
// waits for them well under a microsecond a file on average. Waits of several microseconds a
// file mean disk reads: the disk is cold, and every worker the file system is given runs.
constexpr unsigned kWarmWorkers = 2;
constexpr auto kColdWaitPerFile = std::chrono::microseconds(5);
constexpr auto kColdWaitAtLeast = std::chrono::milliseconds(2);

// What a completion answers: a path's status (its number), a folder's open, or a close.
constexpr std::uint64_t kOpenTag = std::uint64_t{1} << 63;
constexpr std::uint64_t kCloseTag = std::uint64_t{1} << 62;
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr unsigned kStatusMask = STATX_TYPE | STATX_SIZE | STATX_MTIME;

std::size_t NameStart(std::string_view path) {
    const std::size_t separator = path.rfind(kPathSeparator);
    return separator == std::string_view::npos ? 0 : separator + 1;
}

// The name to ask the folder for: a path that ends in a separator names the folder itself.
void CopyName(std::string_view name, char* out) {
    if (name.empty()) {
        std::memcpy(out, ".", 2);
    } else {
        std::memcpy(out, name.data(), name.size());
        out[name.size()] = '\0';
    }
}

// The folder's descriptor for status requests: AT_FDCWD for a path without a folder, -1 with
// errno when it cannot be opened.
int OpenFolderNow(const std::string& folder) {
    if (folder.empty()) {
        return AT_FDCWD;
    }
    const int fd = ::openat(AT_FDCWD, folder.c_str(), kFolderFlags);
    if (fd >= 0 || errno != ENAMETOOLONG) {
        return fd;
    }
    return platform::OpenFolder(folder);
}

void CloseFolder(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

struct Status {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
};

// A status request that failed: a dangling link still describes itself, as a stat by path
// falls back to it.
bool LinkItself(int folder, const char* name, Status& status) {
    struct stat link;
    if (folder == -1 || ::fstatat(folder, name, &link, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(link.st_mode)) {
        return false;
    }
    status.size = static_cast<std::uint64_t>(link.st_size);
    status.modified = link.st_mtim.tv_sec;
    return true;
}

bool StatusNow(int folder, const char* name, Status& status) {
    struct stat file;
    if (folder != -1 && ::fstatat(folder, name, &file, 0) == 0) {
        status.size = static_cast<std::uint64_t>(file.st_size);
        status.modified = file.st_mtim.tv_sec;
        return true;
    }
    return LinkItself(folder, name, status);
}

// GetFileExt's upper-casing, without a new string for the common all-ASCII extension.
void AssignExtension(std::string& out, std::string_view name) {
    const std::size_t dot = name.rfind('.');
    const std::string_view ext = dot == std::string_view::npos ? name : name.substr(dot + 1);
    for (const char c : ext) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            out = platform::ToUpper(ext);
            return;
        }
    }
    out.assign(ext);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
}

} // namespace

class FileInfoReader::Impl {
public:
    Impl(const PathCollection& files, Mode mode) : m_files(files), m_count(files.Count()) {
        if (mode == Mode::Automatic && m_count > 0 && platform::RingWanted()) {
            m_batched = SetUpRing();
        }
    }

    ~Impl() {
        if (m_batched) {
            // Requests still in flight write into our buffers: let them finish first.
            while (m_inFlight > 0) {
                const int r = io_uring_submit_and_wait(m_ring.Get(), 1);
                if (r < 0 && r != -EINTR) {
                    break;
                }
                Reap();
            }
            m_ring.Close();
        }
        for (const Folder& folder : m_folders) {
            CloseFolder(folder.fd);
        }
        CloseFolder(m_syncFd);
    }

    bool Batched() const { return m_batched; }

    bool Next(FileInfo& info) {
        if (m_next > m_count) {
            return false;
        }
        const std::string_view path = m_files.Item(m_next);
        const std::size_t nameStart = NameStart(path);
        Status status;
        const bool known = m_batched ? ReadBatched(status) : ReadNow(path, nameStart, status);
        ++m_next;

        info.Folder.assign(path.substr(0, nameStart));
        info.Name.assign(path.substr(nameStart));
        AssignExtension(info.Extension, info.Name);
        if (!known) {
            info.SizeText.clear();
            info.DateText.clear();
            return true;
        }
        info.SizeText = SizeText(status.size);
        // Files of one folder often share their second; its text is made once.
        if (!m_haveDate || status.modified != m_dateSeconds) {
            m_dateText = platform::FormatDefaultDateTime(status.modified);
            m_dateSeconds = status.modified;
            m_haveDate = true;
        }
        info.DateText.assign(m_dateText);
        return true;
    }

private:
    // One request at a time, each folder opened once for its files.
    bool ReadNow(std::string_view path, std::size_t nameStart, Status& status) {
        const std::string_view folder = path.substr(0, nameStart);
        if (!m_haveSyncFolder || folder != m_syncFolder) {
            CloseFolder(m_syncFd);
            m_syncFolder.assign(folder);
            m_syncFd = OpenFolderNow(m_syncFolder);
            m_haveSyncFolder = true;
        }
        if (path.size() - nameStart > NAME_MAX || path.empty()) {
            return false;
        }
        char name[NAME_MAX + 2];
        CopyName(path.substr(nameStart), name);
        return StatusNow(m_syncFd, name, status);
    }

    struct Folder {
        std::string path;
        int fd = -1;
        bool ready = false;  // its open has completed (fd -1: it failed)
        std::size_t end = 0; // one past its last path; 0 while the scan has not passed it
    };
    struct Slot {
        struct statx buffer;
        int result = 0;
        bool done = false;
        std::size_t folder = 0; // its folder's number
        char name[NAME_MAX + 2];
    };

    bool SetUpRing() {
        const std::string_view first = m_files.Item(1);
        const bool network = platform::OnNetwork(std::string(first.substr(0, NameStart(first))));
        m_allWorkers = platform::WorkersFor(network);
        // A network file system answers after a round trip, warm or not.
        m_workers = network ? m_allWorkers : kWarmWorkers;
        // Room for every request the window holds.
        if (!m_ring.Open(kRingEntries, 2 * kWindow, {IORING_OP_STATX, IORING_OP_OPENAT},
                         m_workers)) {
            return false;
        }
        m_slots.resize(kWindow);
        return true;
    }

    Folder& FolderNumbered(std::size_t number) { return m_folders[number - m_firstFolder]; }
    Slot& SlotOf(std::size_t index) { return m_slots[index % kWindow]; }

    io_uring_sqe* Sqe() {
        io_uring_sqe* sqe = io_uring_get_sqe(m_ring.Get());
        if (sqe == nullptr) {
            Submit(0);
            sqe = io_uring_get_sqe(m_ring.Get());
        }
        return sqe;
    }

    void Submit(unsigned wait) {
        for (;;) {
            const int r = io_uring_submit_and_wait(m_ring.Get(), wait);
            if (r >= 0) {
                return;
            }
            if (r != -EINTR && r != -EAGAIN && r != -EBUSY) {
                throw std::system_error(-r, std::generic_category(), "io_uring_submit");
            }
            Reap(); // room in the completion queue lets the kernel take more
        }
    }

    void Reap() {
        io_uring_cqe* cqe;
        unsigned seen = 0;
        unsigned head;
        io_uring_for_each_cqe(m_ring.Get(), head, cqe) {
            ++seen;
            --m_inFlight;
            const std::uint64_t data = io_uring_cqe_get_data64(cqe);
            if (data & kCloseTag) {
                // Nothing to do: the descriptor is gone either way.
            } else if (data & kOpenTag) {
                Folder& folder = FolderNumbered(data & ~kOpenTag);
                folder.fd = cqe->res;
                if (cqe->res == -ENAMETOOLONG) {
                    folder.fd = platform::OpenFolder(folder.path);
                } else if (cqe->res < 0) {
                    folder.fd = -1;
                }
                folder.ready = true;
            } else {
                Slot& slot = SlotOf(data);
                slot.result = cqe->res;
                slot.done = true;
            }
        }
        io_uring_cq_advance(m_ring.Get(), seen);
    }

    // Takes in the folders of the paths ahead, asking for each one's descriptor.
    void Scan() {
        while (m_scan <= m_count && m_scan < m_next + 2 * kWindow &&
               m_folders.size() < kFoldersAhead) {
            const std::string_view path = m_files.Item(m_scan);
            const std::string_view folder = path.substr(0, NameStart(path));
            if (!m_folders.empty() && m_folders.back().end == 0) {
                if (folder == m_folders.back().path) {
                    ++m_scan;
                    continue;
                }
                m_folders.back().end = m_scan;
            }
            Folder& added = m_folders.emplace_back();
            added.path.assign(folder);
            const std::size_t number = m_firstFolder + m_folders.size() - 1;
            if (added.path.empty() || added.path.size() >= PATH_MAX) {
                added.fd = OpenFolderNow(added.path);
                added.ready = true;
            } else {
                io_uring_sqe* sqe = Sqe();
                io_uring_prep_openat(sqe, AT_FDCWD, added.path.c_str(), kFolderFlags, 0);
                io_uring_sqe_set_data64(sqe, kOpenTag | number);
                // The path lookup is the kernel workers' job, not this thread's.
                io_uring_sqe_set_flags(sqe, IOSQE_ASYNC);
                ++m_inFlight;
            }
            ++m_scan;
        }
        if (m_scan > m_count && !m_folders.empty() && m_folders.back().end == 0) {
            m_folders.back().end = m_count + 1;
        }
    }

    // Asks for the status of the paths ahead whose folders are open.
    void Queue() {
        while (m_queued <= m_count && m_queued < m_next + kWindow) {
            while (m_queued >= m_scan) {
                const std::size_t before = m_scan;
                Scan();
                if (m_scan == before) {
                    return; // too many folders ahead: wait until the reading passes some
                }
            }
            while (FolderNumbered(m_queueFolder).end != 0 &&
                   m_queued >= FolderNumbered(m_queueFolder).end) {
                ++m_queueFolder;
            }
            const Folder& folder = FolderNumbered(m_queueFolder);
            if (!folder.ready) {
                return;
            }
            const std::string_view path = m_files.Item(m_queued);
            const std::string_view name = path.substr(NameStart(path));
            Slot& slot = SlotOf(m_queued);
            slot.folder = m_queueFolder;
            slot.done = false;
            if (folder.fd == -1 || name.size() > NAME_MAX || path.empty()) {
                slot.name[0] = '\0'; // nothing to ask again either
                slot.result = -ENOENT;
                slot.done = true;
            } else {
                CopyName(name, slot.name);
                io_uring_sqe* sqe = Sqe();
                io_uring_prep_statx(sqe, folder.fd, slot.name, AT_STATX_SYNC_AS_STAT, kStatusMask,
                                    &slot.buffer);
                io_uring_sqe_set_data64(sqe, m_queued);
                // Straight to the kernel's workers: this thread goes on with the texts.
                io_uring_sqe_set_flags(sqe, IOSQE_ASYNC);
                ++m_inFlight;
            }
            ++m_queued;
        }
    }

    void Fill() {
        Scan();
        Queue();
        if (io_uring_sq_ready(m_ring.Get()) > 0) {
            Submit(0);
        }
    }

    bool ReadBatched(Status& status) {
        // Folders whose paths are all read give up their descriptors.
        while (!m_folders.empty() && m_folders.front().end != 0 &&
               m_folders.front().end <= m_next) {
            if (m_folders.front().fd >= 0) {
                // Closed by the kernel's workers too, with the next batch.
                io_uring_sqe* sqe = Sqe();
                io_uring_prep_close(sqe, m_folders.front().fd);
                io_uring_sqe_set_data64(sqe, kCloseTag);
                io_uring_sqe_set_flags(sqe, IOSQE_ASYNC);
                ++m_inFlight;
            }
            m_folders.pop_front();
            ++m_firstFolder;
        }
        if (m_queued <= m_count && m_queued - m_next < kWindow - kRefill) {
            Fill();
        }
        Slot& slot = SlotOf(m_next);
        while (m_queued <= m_next || !slot.done) {
            Reap();
            if (m_queued > m_next && slot.done) {
                break;
            }
            Fill(); // a folder open may have completed, letting more requests go
            if (m_queued > m_next && slot.done) {
                break;
            }
            if (m_workers < m_allWorkers) {
                const auto before = std::chrono::steady_clock::now();
                Submit(1);
                m_waited += std::chrono::steady_clock::now() - before;
                if (m_waited > kColdWaitAtLeast &&
                    m_waited > kColdWaitPerFile * static_cast<long>(m_next)) {
                    m_workers = m_allWorkers;
                    m_ring.LimitWorkers(m_workers);
                }
            } else {
                Submit(1);
            }
        }
        const int fd = FolderNumbered(slot.folder).fd;
        if (slot.result == 0) {
            status.size = slot.buffer.stx_size;
            status.modified = slot.buffer.stx_mtime.tv_sec;
            return true;
        }
        return LinkItself(fd, slot.name, status);
    }

    const PathCollection& m_files;
    const std::size_t m_count;
    unsigned m_workers = 0;    // the kernel workers allowed now
    unsigned m_allWorkers = 0; // and once the disk shows itself cold
    std::chrono::steady_clock::duration m_waited{};
    std::size_t m_next = 1; // the path Next reads

    bool m_haveDate = false;
    std::int64_t m_dateSeconds = 0;
    std::string m_dateText;

    // One at a time: the folder last opened.
    bool m_haveSyncFolder = false;
    std::string m_syncFolder;
    int m_syncFd = -1;

    // Batched.
    bool m_batched = false;
    platform::Ring m_ring;
    std::vector<Slot> m_slots;
    std::deque<Folder> m_folders;  // from the folder of the path being read to the scan's
    std::size_t m_firstFolder = 0; // the number of m_folders.front()
    std::size_t m_scan = 1;        // the first path whose folder is not taken in yet
    std::size_t m_queued = 1;      // the first path whose status is not asked for yet
    std::size_t m_queueFolder = 0; // the folder of m_queued
    std::size_t m_inFlight = 0;
};

FileInfoReader::FileInfoReader(const PathCollection& files, Mode mode)
    : m_impl(std::make_unique<Impl>(files, mode)) {}

FileInfoReader::~FileInfoReader() = default;

bool FileInfoReader::Next(FileInfo& info) {
    return m_impl->Next(info);
}

bool FileInfoReader::Batched() const {
    return m_impl->Batched();
}

} // namespace mVespra
