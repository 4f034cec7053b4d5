#pragma once

#include "engine/match/Wildcard.h"
#include "engine/text/FileTime.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace platform {

// Attribute bits, with the values the enumerator's callers know them by.
inline constexpr std::uint32_t kAttributeHidden = 0x02;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeNormal = 0x80;
inline constexpr std::uint32_t kAttributeSymbolicLink = 0x400;
inline constexpr std::uint32_t kAttributeCompressed = 0x800;

// The full record of one entry. The name is the long name; this platform keeps no short names,
// so the alternate name is always empty.
struct FindData {
    std::uint32_t attributes = 0;
    FileTime creationTime;
    FileTime lastAccessTime;
    FileTime lastWriteTime;
    std::uint32_t sizeHigh = 0;
    std::uint32_t sizeLow = 0;
    std::string_view name;
    std::string_view alternateName;
};

// Whether a text holds a NUL byte, which no file system can hold in a name or path.
inline bool HoldsNul(std::string_view text) {
    return std::memchr(text.data(), 0, text.size()) != nullptr;
}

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

// The folders one walk has read, so that one reached a second time is not read again.
class FolderSet {
public:
    // False when the folder was in the set already.
    bool Insert(FolderId id) {
        if (id == FolderId{}) {
            // The one identity that marks a free slot is kept beside.
            return !std::exchange(m_haveEmpty, true);
        }
        // Open addressing, at most half full: a walk inserts every folder it enters, and
        // allocating a node for each cost the walk more than the rest of its bookkeeping.
        if ((m_count + 1) * 2 > m_slots.size()) {
            Grow();
        }
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = SlotOf(id) & mask;; i = (i + 1) & mask) {
            if (m_slots[i] == id) {
                return false;
            }
            if (m_slots[i] == FolderId{}) {
                m_slots[i] = id;
                ++m_count;
                return true;
            }
        }
    }

private:
    static std::size_t SlotOf(const FolderId& id) {
        const std::uint64_t key = (static_cast<std::uint64_t>(id.inode) * 0x9E3779B97F4A7C15ull) ^
                                  static_cast<std::uint64_t>(id.device);
        return static_cast<std::size_t>((key * 0xBF58476D1CE4E5B9ull) >> 17);
    }
    void Grow() {
        std::vector<FolderId> grown(m_slots.empty() ? 64 : m_slots.size() * 2);
        const std::size_t mask = grown.size() - 1;
        for (const FolderId& id : m_slots) {
            if (id == FolderId{}) {
                continue;
            }
            std::size_t i = SlotOf(id) & mask;
            while (grown[i] != FolderId{}) {
                i = (i + 1) & mask;
            }
            grown[i] = id;
        }
        m_slots.swap(grown);
    }
    std::vector<FolderId> m_slots; // a free slot holds FolderId{}
    std::size_t m_count = 0;
    bool m_haveEmpty = false;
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

// Called with the folder being read, every so many entries read or looked at, matched or not:
// lets a window keep painting while one huge folder is listed.
using ScanHook = std::function<void(std::string_view folder)>;
inline constexpr std::size_t kEntriesPerScanHook = 1024;

// What the searches of one walk share; every part is optional.
struct SearchOptions {
    FolderSet* entered = nullptr;       // a folder already in it is not read again
    const ScanHook* progress = nullptr; // must outlive the search
};

// One directory search: the entries of one folder whose names match a pattern, in the order the
// file system returns them. All entries are read when the search opens, so a walk can release
// the folder's descriptor while it lists the folder's subfolders. Metadata is read only when it
// is asked for: the entry type comes from the directory itself wherever it can.
class FindFile {
public:
    FindFile() = default;
    ~FindFile();
    FindFile(FindFile&& other) noexcept;
    FindFile& operator=(FindFile&& other) noexcept;
    FindFile(const FindFile&) = delete;
    FindFile& operator=(const FindFile&) = delete;

    // Find-first: lists the folder part of the pattern (up to its last separator; none means
    // the current folder) and moves to the first entry whose name matches the last component.
    // False, with the search closed, when nothing matches, the folder cannot be read, it was
    // entered already, or the pattern holds a NUL byte (which no name can hold).
    bool First(std::string_view pattern, const SearchOptions& options = {});
    // The same for a folder a reader has read: its entries, in their order, with their types and
    // the status of the files it read. The folder's own path is the first folderLength bytes of
    // folderPath, which must keep them while the search is open: a walk's levels share one
    // path instead of each holding a copy, which a deep tree pays for by the square of its depth.
    bool Adopt(FolderListing&& listing, const std::string& folderPath, std::size_t folderLength,
               const Wildcard& wildcard, const SearchOptions& options = {});
    // Find-next: false, with the search closed, when there is no further entry.
    bool Next();
    void Close();
    bool IsOpen() const { return m_open; }

    // The current entry. Only valid while the search is open.
    std::string_view Name() const { return m_name; }
    // From the directory's entry type; a stat only for a link (to learn where it points) or
    // when the file system does not say.
    bool IsDirectory();
    bool IsSymbolicLink();
    std::uint32_t Attributes();
    // The whole record; reads the entry's metadata once.
    const FindData& Data();
    // The status a reader read for the current entry, or a status not read.
    FileStatus Status() const {
        return m_ordinal < m_statuses.size() ? m_statuses[m_ordinal] : FileStatus{};
    }

    // Where the current entry's record ends in the folder's listing: the same for the same
    // entry in every reading of an unchanged folder, and larger for each later entry.
    std::size_t Position() const { return m_pos; }

private:
    bool Start(int fd, const struct stat* info);
    bool ReadAll();
    bool Advance();
    // The raw record at pos, which moves past it; false after the last.
    bool Record(std::size_t& pos, std::string_view& name, unsigned char& type) const;
    // Whether the search shows an entry of that name.
    bool Presented(std::string_view name) const;
    int Descriptor();
    void Scanned();
    void LearnType();
    // The current name as a C string: records keep the NUL that ends each name.
    const char* EntryPath() const { return m_name.data(); }

    int m_fd = -1;
    bool m_open = false;
    bool m_isRoot = false;
    // The folder listed, to reopen it by path: its own, or a stretch of a walk's path.
    std::string_view Folder() const {
        return m_sharedFolder != nullptr
                   ? std::string_view(*m_sharedFolder).substr(0, m_sharedLength)
                   : std::string_view(m_folder);
    }
    std::string m_folder;
    const std::string* m_sharedFolder = nullptr;
    std::size_t m_sharedLength = 0;
    FolderId m_id; // the folder read, by identity
    const ScanHook* m_progress = nullptr;
    std::size_t m_sinceProgress = 0; // entries read or looked at since the hook last ran
    std::optional<Wildcard> m_ownWildcard;
    const Wildcard* m_wildcard = nullptr;

    // The raw directory records. Not a vector: its bytes need no clearing before the kernel
    // writes them, and a short listing should not pay for zeroing 64 KiB.
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_used = 0;
    std::size_t m_pos = 0; // offset of the record after the current one

    bool m_settled = false;             // the types in the records are settled
    std::vector<FileStatus> m_statuses; // from a reader, by record ordinal
    std::size_t m_ordinal = 0;          // of the current entry's record
    std::size_t m_nextOrdinal = 0;

    std::string_view m_name;
    unsigned char m_type = 0;
    bool m_typeKnown = false;
    bool m_isDirectory = false;
    bool m_isLink = false;
    bool m_dataKnown = false;
    FindData m_data;
};

} // namespace platform
