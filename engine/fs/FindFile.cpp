/*
 * Lists the entries of one folder whose names match a wildcard and describes the current one on
 * request. First opens and reads the folder itself, while Adopt takes over records already read;
 * both then use Advance, which steps through the raw records to the first one to show. Next goes
 * on from there and closes the search after the last. The current name is a view into the record
 * buffer. Type and metadata are worked out on the first question, by LearnType and Data, and kept
 * until Advance moves to another entry.
 */
#include "engine/fs/FindFile.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool FindFile::First(std::string_view pattern, const SearchOptions& options) {
    Close();
    m_progress = options.progress;
    if (HoldsNul(pattern)) {
        return false;
    }
    const std::size_t sep = pattern.rfind('/');
    std::string_view component = pattern;
    if (sep == std::string_view::npos) {
        m_folder.assign(1, '.');
    } else {
        m_folder.assign(pattern.substr(0, sep + 1));
        component = pattern.substr(sep + 1);
    }
    m_sharedFolder = nullptr;
    if (m_ownWildcard != nullptr) {
        *m_ownWildcard = Wildcard(component);
    } else {
        m_ownWildcard = std::make_unique<Wildcard>(component);
    }
    m_wildcard = m_ownWildcard.get();
    const int fd = OpenFolder(m_folder);
    if (fd < 0) {
        return false;
    }
    struct stat info;
    const bool known = ::fstat(fd, &info) == 0;
    // Insert refuses a folder it already holds, which ends the search here. The descriptor is
    // still a bare number at this point, so it is closed by hand. If fstat failed there is no
    // identity to test, and the folder is listed anyway.
    if (known && options.entered != nullptr &&
        !options.entered->Insert({info.st_dev, info.st_ino})) {
        ::close(fd);
        return false;
    }
    return Start(fd, known ? &info : nullptr);
}

// Keeps pointers to folderPath and wildcard, so both must outlive the open search. No descriptor
// comes with the listing; Descriptor reopens the folder by path if a question needs one.
bool FindFile::Adopt(FolderListing&& listing, const std::string& folderPath,
                     std::size_t folderLength, const Wildcard& wildcard,
                     const SearchOptions& options) {
    Close();
    m_progress = options.progress;
    m_folder.clear();
    m_sharedFolder = &folderPath;
    m_sharedLength = std::min(folderLength, folderPath.size());
    m_ownWildcard.reset();
    m_wildcard = &wildcard;
    m_isRoot = listing.isRoot;
    m_id = listing.id;
    m_sinceProgress = 0;
    m_buffer = std::move(listing.records);
    m_capacity = listing.used;
    m_used = listing.used;
    m_statuses = std::move(listing.statuses);
    m_settled = true;
    m_open = true;
    m_pos = 0;
    m_nextOrdinal = 0;
    if (!Advance()) {
        Close();
        return false;
    }
    return true;
}

// Owns fd from the call on, whatever the result. With a null info the folder gets the default id
// and counts as not the root.
bool FindFile::Start(int fd, const struct stat* info) {
    m_settled = false;
    m_statuses.clear();
    m_nextOrdinal = 0;
    m_isRoot = info != nullptr && IsRootFolder(*info);
    m_id = info != nullptr ? FolderId{info->st_dev, info->st_ino} : FolderId{};
    // Held from here on, so a hook that throws while the folder is read leaks nothing.
    m_fd.Reset(fd);
    m_sinceProgress = 0;
    if (!ReadAll()) {
        Close();
        return false;
    }
    m_open = true;
    m_pos = 0;
    if (!Advance()) {
        Close();
        return false;
    }
    return true;
}

void FindFile::Scanned() {
    if (++m_sinceProgress >= kEntriesPerScanHook) {
        m_sinceProgress = 0;
        if (m_progress != nullptr && *m_progress) {
            (*m_progress)(Folder());
        }
    }
}

bool FindFile::ReadAll() {
    m_sinceProgress = 0;
    // A folder that needs more than one read holds thousands of entries: one hook call for
    // each further read.
    std::size_t capacity = m_capacity;
    std::size_t used = 0;
    const bool read = ReadFolderRecords(m_fd.Get(), m_buffer, capacity, used, [this] {
        // One short of the threshold, so the Scanned call that follows reaches it, runs the hook
        // at once and starts counting from zero again.
        m_sinceProgress = kEntriesPerScanHook - 1;
        Scanned();
    });
    // Stored after a failed read too, so the members go on describing the buffer as the call left
    // it.
    m_capacity = capacity;
    m_used = used;
    return read;
}

bool FindFile::Record(std::size_t& pos, std::string_view& name, unsigned char& type) const {
    return NextRecord(m_buffer.get(), m_used, pos, name, type);
}

// The root drops "." and ".."; in other folders they are shown if the pattern matches, so a caller
// that descends must expect them.
bool FindFile::Presented(std::string_view name) const {
    return !name.empty() && !(m_isRoot && (name == "." || name == "..")) &&
           m_wildcard.Get()->Matches(name);
}

bool FindFile::Advance() {
    std::string_view name;
    unsigned char type = 0;
    while (Record(m_pos, name, type)) {
        // Skipped records count too, because statuses are stored by record ordinal: with records 0
        // and 1 filtered out, the first entry shown has ordinal 2 and finds its status at index 2.
        const std::size_t ordinal = m_nextOrdinal++;
        Scanned();
        if (!Presented(name)) {
            continue;
        }
        m_ordinal = ordinal;
        m_name = name;
        m_type = type;
        m_typeKnown = false;
        m_dataKnown = false;
        return true;
    }
    return false;
}

bool FindFile::Next() {
    if (!m_open) {
        return false;
    }
    if (Advance()) {
        return true;
    }
    Close();
    return false;
}

// The record buffer and its capacity stay, so a later First can read into memory already
// allocated.
void FindFile::Close() {
    m_fd.Reset();
    m_open = false;
    m_statuses.clear();
    m_name = std::string_view();
    m_typeKnown = false;
    m_dataKnown = false;
}

// Gives -1 when the search is closed or the folder cannot be reopened. A reopened descriptor is
// kept for later entries.
int FindFile::Descriptor() {
    if (!m_fd && m_open) {
        m_fd.Reset(OpenFolder(std::string(Folder())));
    }
    return m_fd.Get();
}

void FindFile::LearnType() {
    if (m_typeKnown || !m_open) {
        return;
    }
    m_typeKnown = true;
    m_isDirectory = false;
    m_isLink = false;
    // A reader settled the types already; otherwise only a link or an unknown type costs a
    // question.
    unsigned char type = m_type;
    if (!m_settled && (type == DT_UNKNOWN || type == DT_LNK)) {
        type = SettleType(Descriptor(), EntryPath(), type);
    }
    // A link to a folder sets both flags; a link to anything else sets only the link flag.
    m_isDirectory = type == DT_DIR || type == kTypeLinkToFolder;
    m_isLink = type == DT_LNK || type == kTypeLinkToFolder;
}

bool FindFile::IsDirectory() {
    LearnType();
    return m_isDirectory;
}

bool FindFile::IsSymbolicLink() {
    LearnType();
    return m_isLink;
}

std::uint32_t FindFile::Attributes() {
    if (!m_open) {
        return 0;
    }
    return Data().attributes;
}

// Returns a reference to one member that is overwritten for the next entry asked about. When statx
// fails, times and sizes stay at their defaults, but the name and the attributes learned from the
// directory remain.
const FindData& FindFile::Data() {
    if (!m_open) {
        m_data = FindData{};
        return m_data;
    }
    if (m_dataKnown) {
        return m_data;
    }
    LearnType();
    m_dataKnown = true;
    m_data = FindData{};
    m_data.name = m_name;
    std::uint32_t attributes = 0;
    if (m_isDirectory) {
        attributes |= kAttributeDirectory;
    }
    if (m_isLink) {
        attributes |= kAttributeSymbolicLink;
    }
    // Presented turns away empty names, so there is a first character to read.
    if (m_name.Get().front() == '.') {
        attributes |= kAttributeHidden;
    }
    // The entry itself, as a directory listing describes a link and not its target.
    struct statx info;
    const char* name = EntryPath();
    if (::statx(Descriptor(), name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_BASIC_STATS | STATX_BTIME, &info) == 0) {
        // The attribute counts only where the mask says the file system reports it.
        if (info.stx_attributes_mask & info.stx_attributes & STATX_ATTR_COMPRESSED) {
            attributes |= kAttributeCompressed;
        }
        if (info.stx_mask & STATX_BTIME) {
            m_data.creationTime = FileTimeFromUnix(info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
        }
        if (info.stx_mask & STATX_ATIME) {
            m_data.lastAccessTime = FileTimeFromUnix(info.stx_atime.tv_sec, info.stx_atime.tv_nsec);
        }
        if (info.stx_mask & STATX_MTIME) {
            m_data.lastWriteTime = FileTimeFromUnix(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
        }
        // A size of 5 GiB (5368709120) becomes high 1 and low 1073741824.
        m_data.sizeHigh = static_cast<std::uint32_t>(info.stx_size >> 32);
        m_data.sizeLow = static_cast<std::uint32_t>(info.stx_size);
    }
    m_data.attributes = attributes != 0 ? attributes : kAttributeNormal;
    return m_data;
}

} // namespace platform
