#include "engine/platform/FolderOpener.h"

#include "engine/platform/FindFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

// Enough for any walk's way back up to a sibling of a recent folder; deeper ancestors are let go
// (oldest first), so a deep tree stays far below the open-file limit.
constexpr std::size_t kHeldFolders = 32;

// Paths in a deep tree run to thousands of bytes: compare them a block at a time.
std::size_t CommonPrefix(std::string_view a, std::string_view b) {
    constexpr std::size_t kBlock = 256;
    const std::size_t length = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i + kBlock <= length && std::memcmp(a.data() + i, b.data() + i, kBlock) == 0) {
        i += kBlock;
    }
    while (i < length && a[i] == b[i]) {
        ++i;
    }
    return i;
}

bool OutOfFiles() {
    return errno == EMFILE || errno == ENFILE;
}

} // namespace

FolderOpener::~FolderOpener() {
    Drop(0);
}

void FolderOpener::Drop(std::size_t keep) {
    for (std::size_t i = keep; i < m_held.size(); ++i) {
        ::close(m_held[i].fd);
    }
    m_held.resize(std::min(keep, m_held.size()));
}

bool FolderOpener::Hold(std::size_t end, int fd) {
    if (fd < 0) {
        return false;
    }
    if (m_held.size() == kHeldFolders) {
        ::close(m_held.front().fd);
        m_held.erase(m_held.begin());
    }
    m_held.push_back({end, fd});
    return true;
}

int FolderOpener::Open(std::string_view folder) {
    // Keep the held folders that lie on the new path: a prefix of it ending at a component.
    // Only what differs from the last path is new to look at.
    const std::size_t common = CommonPrefix(folder, m_path);
    if (HoldsNul(folder.substr(common))) {
        errno = ENOENT; // no file system holds a NUL
        return -1;
    }
    std::size_t keep = m_held.size();
    while (keep > 0) {
        const std::size_t end = m_held[keep - 1].end;
        if (end <= common &&
            (end == folder.size() || folder[end] == '/' || folder[end - 1] == '/')) {
            break;
        }
        --keep;
    }
    Drop(keep);
    m_path.resize(common);
    m_path.append(folder.substr(common));

    int base = keep > 0 ? m_held.back().fd : AT_FDCWD;
    std::size_t pos = keep > 0 ? m_held.back().end : 0;
    m_rest.clear();
    if (pos == 0 && !folder.empty() && folder.front() == '/') {
        m_rest.push_back({0, 1}); // the root
    }
    while (pos < folder.size()) {
        pos = folder.find_first_not_of('/', pos);
        if (pos == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(folder.find('/', pos), folder.size());
        m_rest.push_back({pos, end});
        pos = end;
    }
    if (m_rest.empty()) {
        if (keep == 0) {
            errno = ENOENT; // the empty path
            return -1;
        }
        return Copy(base);
    }

    std::size_t next = 0;
    if (m_rest.size() > kHeldFolders) {
        // What lies above the last components is opened in one go (a stretch at a time when
        // long) and held as one folder.
        next = m_rest.size() - kHeldFolders;
        const std::size_t begin = m_rest.front().begin;
        const std::size_t end = m_rest[next - 1].end;
        const int fd = OpenFolderAt(base, std::string(folder.substr(begin, end - begin)));
        if (!Hold(end, fd)) {
            return OutOfFiles() ? (Drop(0), OpenFolder(m_path)) : -1;
        }
        base = fd;
    }
    for (; next < m_rest.size(); ++next) {
        const Component& part = m_rest[next];
        m_name.assign(folder.substr(part.begin, part.end - part.begin));
        const int fd = ::openat(base, m_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (!Hold(part.end, fd)) {
            return OutOfFiles() ? (Drop(0), OpenFolder(m_path)) : -1;
        }
        base = fd;
    }
    return Copy(base);
}

int FolderOpener::Copy(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0 && OutOfFiles()) {
        Drop(0);
        return OpenFolder(m_path);
    }
    return copy;
}

} // namespace platform
