/*
 * Opens folders, lists their entries and reads file status through Linux system calls. A
 * descriptor from OpenFolder or OpenFolderAt goes to ReadFolderRecords, which fills a buffer with
 * raw getdents64 records; NextRecord then steps through that buffer, and SettleType resolves the
 * types a record leaves open. Opening and status calls report failure in their result and leave
 * the reason in errno, which the helpers take care to preserve. A path too long for one system
 * call is opened piece by piece.
 */
#include "engine/fs/FileSystem.h"

#include "engine/fs/MemoryBudget.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::size_t kReadSize = 64 * 1024;

// The record getdents64 writes; the name runs to a NUL inside the record.
struct LinuxDirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

long ReadDirectoryRecords(int fd, char* buffer, std::size_t size) {
    return ::syscall(SYS_getdents64, fd, buffer, size);
}

// For cleanup after a call whose errno the caller still has to see: close may overwrite it.
void CloseKeepingErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

} // namespace

void FileDescriptor::Reset(int fd) {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
}

// A failed query and an unlisted type both count as Local, so only the types named below get other
// treatment.
FileSystemKind KindOf(int fd) {
    struct statfs info;
    if (fstatfs(fd, &info) != 0) {
        return FileSystemKind::Local;
    }
    constexpr unsigned long kConfigfsMagic = 0x62656570;
    constexpr unsigned long kFusectlMagic = 0x65735543;
    constexpr unsigned long kMqueueMagic = 0x19800202;
    constexpr unsigned long kRpcPipefsMagic = 0x67596969;
    constexpr unsigned long kFuseMagic = 0x65735546;
    constexpr unsigned long kCifsMagic = 0xFF534D42;
    constexpr unsigned long kSmb2Magic = 0xFE534D42;
    constexpr unsigned long kNinePMagic = 0x01021997;
    // The cast keeps the comparison unsigned: a value such as 0xFF534D42 would be negative in a
    // signed 32-bit word.
    switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case BINFMTFS_MAGIC:
    case EFIVARFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case NSFS_MAGIC:
    case AUTOFS_SUPER_MAGIC:
    case USBDEVICE_SUPER_MAGIC:
    case kConfigfsMagic:
    case kFusectlMagic:
    case kMqueueMagic:
    case kRpcPipefsMagic:
        return FileSystemKind::Pseudo;
    // Every FUSE mount lands here, even one backed by a local disk, as the type does not tell what
    // lies behind it.
    case kFuseMagic:
    case NFS_SUPER_MAGIC:
    case kCifsMagic:
    case kSmb2Magic:
    case SMB_SUPER_MAGIC:
    case kNinePMagic:
        return FileSystemKind::Network;
    default:
        return FileSystemKind::Local;
    }
}

// Compares device and inode, so the root is recognised under any spelling, such as "/usr/..". The
// root's own status is read once, on the first call.
bool IsRootFolder(const struct stat& folder) {
    static const struct stat root = [] {
        struct stat info {};
        ::stat("/", &info);
        return info;
    }();
    return folder.st_dev == root.st_dev && folder.st_ino == root.st_ino;
}

FileStatus StatusAt(int dir, const char* name) {
    struct stat info;
    FileStatus status;
    if (::fstatat(dir, name, &info, 0) != 0) {
        const int error = errno;
        // The first call follows links and so fails on a dangling one; this one accepts the link
        // itself. Its size is then the length of its target text, 11 for a link to "missing.txt".
        if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) {
            // The second call may have changed errno, and StatusOf looks for ENAMETOOLONG from the
            // first.
            errno = error;
            status.size = FileStatus::kGone;
            return status;
        }
    }
    status.size = static_cast<std::int64_t>(info.st_size);
    status.mtime = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    return status;
}

FileStatus StatusOf(const std::string& path) {
    // c_str() would end at the NUL, and the status of another, shorter path would be read.
    if (HoldsNul(path)) {
        errno = ENOENT;
        return FileStatus{FileStatus::kGone, 0};
    }
    FileStatus status = StatusAt(AT_FDCWD, path.c_str());
    // The folder part keeps its slash: "/a/b.txt" splits at 2 into "/a/" and "b.txt", and "/b.txt"
    // still leaves "/" to open.
    const std::size_t sep = path.rfind('/');
    if (status.Known() || errno != ENAMETOOLONG || sep == std::string::npos) {
        return status;
    }
    // Too long for one call: from the folder, opened a stretch at a time.
    const int dir = OpenFolder(path.substr(0, sep + 1));
    if (dir < 0) {
        return status;
    }
    status = StatusAt(dir, path.c_str() + sep + 1);
    CloseKeepingErrno(dir);
    return status;
}

// The caller keeps buffer and capacity from folder to folder, so the memory is reused; used starts
// again at 0. The result is false only when the first successful read never came.
bool ReadFolderRecords(int fd, std::unique_ptr<char[]>& buffer, std::size_t& capacity,
                       std::size_t& used, const std::function<void()>& further) {
    if (capacity < kReadSize) {
        buffer.reset(new char[kReadSize]);
        capacity = kReadSize;
    }
    used = 0;
    for (;;) {
        // Room for at least one more record of the longest name.
        if (capacity - used < sizeof(LinuxDirent64) + NAME_MAX + 8) {
            // getdents64 fails when the next record does not fit, which would cut the listing
            // short. Where the struct takes 24 bytes the reserve is 24 + 255 + 8 = 287, so 65536
            // bytes double once used passes 65249.
            DrawMemory(capacity * 2); // a huge folder's records are a search's largest part
            std::unique_ptr<char[]> larger(new char[capacity * 2]);
            std::memcpy(larger.get(), buffer.get(), used);
            buffer = std::move(larger);
            capacity *= 2;
        }
        // A bounded read at a time, so that further() comes at a steady pace in a huge folder.
        const std::size_t room = std::min(capacity - used, kReadSize);
        const long n = ReadDirectoryRecords(fd, buffer.get() + used, room);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // What was read before the failure is still listed, as a failing find-next ends a
            // search like its last entry.
            return used > 0;
        }
        if (n == 0) {
            return true;
        }
        // A folder read in one go never calls further(); it runs from the second filled read on.
        if (used > 0 && further) {
            further();
        }
        used += static_cast<std::size_t>(n);
    }
}

// Start with pos at 0. The name is a view into records and lives no longer than that buffer.
bool NextRecord(const char* records, std::size_t used, std::size_t& pos, std::string_view& name,
                unsigned char& type) {
    if (pos >= used) {
        return false;
    }
    const char* record = records + pos;
    unsigned short length = 0;
    std::memcpy(&length, record + offsetof(LinuxDirent64, d_reclen), sizeof length);
    // A zero length would never advance and one beyond used would read outside the buffer; either
    // ends the listing.
    if (length == 0 || length > used - pos) {
        return false;
    }
    pos += length;
    const char* nameStart = record + offsetof(LinuxDirent64, d_name);
    const std::size_t room = length - offsetof(LinuxDirent64, d_name);
    // Records are padded, so the length alone does not give the name's end: "a.txt" starts at
    // offset 19 of a 32-byte record, leaving room for 13 bytes, of which 5 are the name.
    name = std::string_view(nameStart, ::strnlen(nameStart, room));
    type = static_cast<unsigned char>(record[offsetof(LinuxDirent64, d_type)]);
    return true;
}

// Needs the record's start, which is pos before NextRecord moves it. A later pass over the buffer
// then gets the new type.
void SetRecordType(char* record, unsigned char type) {
    record[offsetof(LinuxDirent64, d_type)] = static_cast<char>(type);
}

unsigned char SettleType(int dir, const char* name, unsigned char type) {
    struct stat info;
    // Some file systems leave the type unknown. Anything neither link nor folder, or not readable,
    // becomes DT_REG; a link found here goes on to the check below.
    if (type == DT_UNKNOWN) {
        type = DT_REG;
        if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
        }
    }
    // A link counts as a folder when it points at one; a dangling link is a file.
    if (type == DT_LNK && ::fstatat(dir, name, &info, 0) == 0 && S_ISDIR(info.st_mode)) {
        return kTypeLinkToFolder;
    }
    return type;
}

int OpenFolder(const std::string& path) {
    return OpenFolderAt(AT_FDCWD, path);
}

// The caller owns the returned descriptor; base stays the caller's and is not closed here.
int OpenFolderAt(int base, const std::string& path) {
    if (HoldsNul(path)) {
        errno = ENOENT;
        return -1;
    }
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const int fd = ::openat(base, path.c_str(), flags);
    if (fd >= 0 || errno != ENAMETOOLONG) {
        return fd;
    }
    // Too long for one call: open it a stretch of whole components at a time.
    int dir = base;
    std::size_t pos = 0;
    std::string piece;
    while (pos < path.size()) {
        std::size_t end = path.size();
        // PATH_MAX counts the ending NUL, so a piece holds at most 4095 bytes. In a 5000-byte path
        // the first piece ends at the last slash at or before position 4095.
        if (end - pos >= PATH_MAX) {
            end = path.rfind('/', pos + PATH_MAX - 1);
            // No slash within reach means a single component fills the whole stretch, and it
            // cannot be divided.
            if (end == std::string::npos || end <= pos) {
                if (dir != base) {
                    ::close(dir);
                }
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        piece.assign(path, pos, end - pos);
        const int next = ::openat(dir, piece.c_str(), flags);
        if (dir != base) {
            CloseKeepingErrno(dir);
        }
        if (next < 0) {
            return -1;
        }
        dir = next;
        pos = end;
        // A piece with a leading slash would be absolute, and openat would ignore dir and start
        // again from the root.
        while (pos < path.size() && path[pos] == '/') {
            ++pos;
        }
    }
    return dir;
}

} // namespace platform
