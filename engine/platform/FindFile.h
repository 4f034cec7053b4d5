#pragma once

#include "engine/platform/FileTime.h"
#include "engine/platform/Wildcard.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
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

// stat() that also works for paths longer than the system allows in one call.
// follow: false looks at a symbolic link itself.
int StatPath(const std::string& path, bool follow, struct stat& result);

// The result of opening a subfolder for a walk.
enum class OpenResult {
    Opened,
    Failed,       // missing or unreadable: lists nothing
    OutOfFiles,   // the process has too many files open; release some and retry
    PseudoSystem, // on a kernel pseudo file system (proc, sysfs, ...): not to be entered
    Repeated      // a folder this walk has read already (a bind mount of itself or of an ancestor)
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
    bool Insert(FolderId id) { return m_ids.insert(id).second; }

private:
    struct Hash {
        std::size_t operator()(const FolderId& id) const {
            return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.inode) * 31 +
                                              static_cast<std::uint64_t>(id.device));
        }
    };
    std::unordered_set<FolderId, Hash> m_ids;
};

class FolderOpener;

// Called with the folder being read, every so many entries read or looked at, matched or not:
// lets a window keep painting while one huge folder is listed.
using ScanHook = std::function<void(std::string_view folder)>;
inline constexpr std::size_t kEntriesPerScanHook = 1024;

// What the searches of one walk share; every part is optional.
struct SearchOptions {
    FolderSet* entered = nullptr;       // a folder already in it is not read again
    FolderOpener* opener = nullptr;     // opens the folder part of First's pattern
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
    // The same for the parent's current entry, a subfolder, opened relative to the parent
    // without following a link; then subPath (relative, may be empty) inside it is the folder
    // listed. folderPath is the listed folder's own path (kept to reopen it when its descriptor
    // was released); the wildcard must outlive the search.
    OpenResult FirstIn(FindFile& parent, std::string_view folderPath, const Wildcard& wildcard,
                       std::string_view subPath = {}, const SearchOptions& options = {});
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

    // Calls visit(name, type, end) for every entry the search presents after the byte offset
    // from in the folder's listing (0: from the first), whatever the current one, with the
    // directory's own entry type (DT_DIR, DT_UNKNOWN, ...) and the offset where its record ends.
    // Lets a walk learn a folder's subfolders as soon as the folder is read.
    template <typename Visit> void EachEntry(std::size_t from, Visit&& visit) const {
        std::size_t pos = from;
        std::string_view name;
        unsigned char type = 0;
        while (Record(pos, name, type)) {
            if (Presented(name)) {
                visit(name, type, pos);
            }
        }
    }
    // Where the current entry's record ends in the folder's listing: the same for the same
    // entry in every reading of an unchanged folder, and larger for each later entry.
    std::size_t Position() const { return m_pos; }

    // Closes the folder's descriptor but keeps its entries; it is opened again by path when
    // needed. Lets a deep walk stay under the open-file limit.
    void ReleaseDescriptor();

private:
    bool Start(int fd, const struct stat* info);
    bool ReadAll();
    bool Advance();
    // The raw record at pos, which moves past it; false after the last.
    bool Record(std::size_t& pos, std::string_view& name, unsigned char& type) const;
    // Whether the search shows an entry of that name.
    bool Presented(std::string_view name) const;
    int Descriptor();
    bool OnPseudoSystem();
    void Scanned();
    void LearnType();
    // The current name as a C string: records keep the NUL that ends each name.
    const char* EntryPath() const { return m_name.data(); }

    int m_fd = -1;
    bool m_open = false;
    bool m_isRoot = false;
    std::string m_folder;         // the folder listed, to reopen it by path
    FolderId m_id;                // the folder read, by identity
    std::optional<bool> m_pseudo; // on a pseudo file system? Asked by its subfolders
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

    std::string_view m_name;
    unsigned char m_type = 0;
    bool m_typeKnown = false;
    bool m_isDirectory = false;
    bool m_isLink = false;
    bool m_dataKnown = false;
    FindData m_data;
};

} // namespace platform
