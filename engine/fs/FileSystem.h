#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>

// The calls to the OS that the enumerator and the folder readers make: folders opened relative to
// a folder, the kernel's directory records, file statuses and the kinds of file systems.
namespace platform {

// Whether a text holds a NUL byte, which no file system can hold in a name or path.
inline bool HoldsNul(std::string_view text) {
    return std::memchr(text.data(), 0, text.size()) != nullptr;
}

// A descriptor owned: closed when it goes, handed over (and the source left with none) when
// moved.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.m_fd, -1));
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Hands the one held over, open, to the caller.
    int Release() { return std::exchange(m_fd, -1); }
    // Closes the one held, if any, and holds fd instead.
    void Reset(int fd = -1);

private:
    int m_fd = -1;
};

// Opens a folder for reading. Paths longer than the system allows in one call are opened one
// stretch at a time. Returns the descriptor, or -1 with errno set. A path holding a NUL byte
// names nothing (ENOENT): no file system can hold one.
int OpenFolder(const std::string& path);
// The same relative to an open folder (or AT_FDCWD).
int OpenFolderAt(int dir, const std::string& path);

// The result of opening a folder for a walk.
enum class OpenResult {
    Opened,
    Failed,      // missing or unreadable: lists nothing
    PseudoSystem // on a kernel pseudo file system (proc, sysfs, ...): not to be entered
};

// A folder by what it is rather than how it is spelled.
struct FolderId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderId&) const = default;
};

// What kind of file system a folder lies on: a pseudo file system of the kernel (proc, sysfs, ...)
// is never entered; a network or user-space one (NFS, SMB, 9p, FUSE) answers each request after a
// round trip.
enum class FileSystemKind { Local, Network, Pseudo };
FileSystemKind KindOf(int fd);

// Whether the folder is the root, by what it is rather than how its path is spelled.
bool IsRootFolder(const struct stat& folder);

// A file's size and time of last change; a file gone or unreadable has none, and a file whose
// status nobody read yet says so.
struct FileStatus {
    static constexpr std::int64_t kNotRead = -2;
    static constexpr std::int64_t kGone = -1;
    std::int64_t size = kNotRead;
    std::int64_t mtime = 0; // seconds since 1970
    bool Known() const { return size >= 0; }
};
// The status of a file, a link followed; a dangling link describes itself. Relative to an open
// folder (or AT_FDCWD), and by a path that may be longer than the system takes in one call. A
// file that cannot be read has size kGone, with errno set.
FileStatus StatusAt(int dir, const char* name);
FileStatus StatusOf(const std::string& path);

// The raw records of a folder, as the kernel writes them (getdents64). ReadFolderRecords reads
// all of them from the start into buffer (of capacity bytes, grown as needed), calling further()
// before each read after the first one that gave records; false when nothing could be read.
// NextRecord steps through them: pos moves past the record it reads; false after the last one.
bool ReadFolderRecords(int fd, std::unique_ptr<char[]>& buffer, std::size_t& capacity,
                       std::size_t& used, const std::function<void()>& further = {});
bool NextRecord(const char* records, std::size_t used, std::size_t& pos, std::string_view& name,
                unsigned char& type);
inline constexpr std::size_t kSmallestRecord = 24;
// An entry's type, settled: DT_DIR, DT_LNK for a link to anything but a folder, this for a link
// to a folder, and the directory's own type otherwise (DT_REG where the file system did not say
// and the entry is gone).
inline constexpr unsigned char kTypeLinkToFolder = 0x80 | 10;
unsigned char SettleType(int dir, const char* name, unsigned char type);
void SetRecordType(char* record, unsigned char type);

// A folder read in full by a reader thread, its entries' types settled and the status of the
// files the search keeps read, by each record's ordinal.
struct FolderListing {
    OpenResult result = OpenResult::Failed;
    FolderId id;
    bool isRoot = false;
    std::unique_ptr<char[]> records;
    std::size_t used = 0;
    std::vector<FileStatus> statuses; // empty when none was read
};

} // namespace platform
