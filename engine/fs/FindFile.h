#pragma once

#include "base/Handed.h"
#include "engine/fs/FileSystem.h"
#include "engine/fs/WalkTypes.h"
#include "engine/match/Wildcard.h"
#include "engine/text/FileTime.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// One directory search: the entries of one folder whose names match a pattern, in the order the
// file system returns them. All entries are read when the search opens, so a walk can release
// the folder's descriptor while it lists the folder's subfolders. Metadata is read only when it
// is asked for: the entry type comes from the directory itself wherever it can.
class FindFile {
public:
    // Moves hand over the open search, leaving the source closed: every member that refers to
    // the search is one whose own move leaves its source empty.
    FindFile() = default;
    ~FindFile() = default;
    FindFile(FindFile&&) noexcept = default;
    FindFile& operator=(FindFile&&) noexcept = default;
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
    const char* EntryPath() const { return m_name.Get().data(); }

    FileDescriptor m_fd;
    base::Handed<bool> m_open;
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
    // On the heap, so that m_wildcard still points at it once the search is moved.
    std::unique_ptr<Wildcard> m_ownWildcard;
    base::Handed<const Wildcard*> m_wildcard;

    // The raw directory records. Not a vector: its bytes need no clearing before the kernel
    // writes them, and a short listing should not pay for zeroing 64 KiB.
    std::unique_ptr<char[]> m_buffer;
    base::Handed<std::size_t> m_capacity;
    base::Handed<std::size_t> m_used;
    std::size_t m_pos = 0; // offset of the record after the current one

    bool m_settled = false;             // the types in the records are settled
    std::vector<FileStatus> m_statuses; // from a reader, by record ordinal
    std::size_t m_ordinal = 0;          // of the current entry's record
    std::size_t m_nextOrdinal = 0;

    base::Handed<std::string_view> m_name; // in m_buffer
    unsigned char m_type = 0;
    bool m_typeKnown = false;
    bool m_isDirectory = false;
    bool m_isLink = false;
    bool m_dataKnown = false;
    FindData m_data;
};

} // namespace platform
