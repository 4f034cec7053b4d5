#include "engine/readers/ReadFolder.h"

#include "engine/fs/MemoryBudget.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace readers {

using platform::OpenResult;

namespace {

// How long a read waits for descriptors to come free before the search is given up.
constexpr auto kDescriptorPatience = std::chrono::seconds(2);
constexpr auto kDescriptorRetry = std::chrono::milliseconds(5);

bool OutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE;
}

// Opens a folder, waiting for descriptors while the process has none free; -1 with errno set
// when the folder itself cannot be opened. Throws when no descriptor came free in time.
template <typename Open> int OpenWaiting(Open&& open) {
    const auto giveUp = std::chrono::steady_clock::now() + kDescriptorPatience;
    for (;;) {
        const int fd = open();
        if (fd >= 0 || !OutOfDescriptors(errno)) {
            return fd;
        }
        if (std::chrono::steady_clock::now() > giveUp) {
            throw std::system_error(errno, std::generic_category(),
                                    "no file descriptor came free to open a folder");
        }
        std::this_thread::sleep_for(kDescriptorRetry);
    }
}

// A subfolder by its name in an open folder, refusing a link: a folder swapped for a link after
// its parent was listed is not followed out of the tree.
int OpenSubfolder(int dir, const std::string& name) {
    return OpenWaiting([&] {
        return ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    });
}

// The subPath inside the open folder fd, in its place; false when it cannot be opened.
bool Enter(platform::FileDescriptor& fd, const std::string& subPath, unsigned& opens) {
    ++opens;
    fd.Reset(OpenWaiting([&] { return platform::OpenFolderAt(fd.Get(), subPath); }));
    return fd.Get() >= 0;
}

// Lists the open folder's records into out, keeping what the rules keep: the records are settled
// in the scratch buffer and copied out once. A walk that looks only at subfolders and at the files
// whose status is read gets only those: the rest are left out here, on a reader, rather than
// stepped over on the walk's thread.
void ListRecords(int fd, std::size_t used, const ReadRules& rules, char* records, FolderRead& out) {
    platform::FolderListing& listing = out.listing;
    const bool statuses = rules.status != StatusOf::None;
    std::size_t bytesKept = 0; // the records kept, moved down to the start
    std::size_t ordinal = 0;
    for (std::size_t pos = 0; pos < used;) {
        const std::size_t at = pos;
        std::string_view entry;
        unsigned char type = 0;
        if (!platform::NextRecord(records, used, pos, entry, type)) {
            break;
        }
        type = platform::SettleType(fd, entry.data(), type);
        platform::SetRecordType(records + at, type);
        const bool folder = type == DT_DIR || type == platform::kTypeLinkToFolder;
        bool keep = !rules.onlyWalked;
        if (!folder) {
            if (statuses && rules.listed->Matches(entry) &&
                (rules.status == StatusOf::All || rules.statusOf->Matches(entry))) {
                if (listing.statuses.empty()) {
                    platform::DrawMemory((used / platform::kSmallestRecord + 1) *
                                         sizeof(platform::FileStatus));
                    listing.statuses.resize(used / platform::kSmallestRecord + 1);
                }
                listing.statuses[ordinal] = platform::StatusAt(fd, entry.data());
                keep = true;
            }
        } else if (rules.subfolders && type == DT_DIR && entry.front() != '.' &&
                   rules.listed->Matches(entry)) {
            out.subfolders.push_back(
                {std::string(entry), static_cast<std::uint32_t>(bytesKept + (pos - at))});
            keep = true;
        }
        if (keep) {
            if (bytesKept != at) {
                std::memmove(records + bytesKept, records + at, pos - at);
            }
            bytesKept += pos - at;
            ++ordinal;
        }
    }
    if (!listing.statuses.empty()) {
        listing.statuses.resize(ordinal);
    }
    platform::DrawMemory(bytesKept);
    listing.records.reset(new char[bytesKept]);
    std::memcpy(listing.records.get(), records, bytesKept);
    listing.used = bytesKept;
}

} // namespace

int OpenPlace(const Place& place, const std::string& subPath, unsigned& opens) {
    platform::FileDescriptor owned;
    int dir = place.base;
    std::size_t i = 0;
    if (place.base < 0) {
        // The folder asked for is the user's: its path may pass through links.
        const std::string& path = *place.names[0];
        ++opens;
        owned.Reset(OpenWaiting(
            [&] { return platform::OpenFolder(path.empty() ? std::string(".") : path); }));
        if (owned.Get() < 0) {
            return -1;
        }
        dir = owned.Get();
        i = 1;
    }
    for (; i < place.names.size(); ++i) {
        ++opens;
        platform::FileDescriptor next(OpenSubfolder(dir, *place.names[i]));
        if (next.Get() < 0) {
            return -1;
        }
        if (i + 1 < place.names.size() && !subPath.empty() && !Enter(next, subPath, opens)) {
            return -1;
        }
        owned = std::move(next);
        dir = owned.Get();
    }
    return owned.Release();
}

void ReadFolder(const Place& place, const ReadRules& rules, Scratch& scratch, FolderRead& out) {
    platform::FolderListing& listing = out.listing;
    if (place.below && place.parentPseudo) {
        listing.result = OpenResult::PseudoSystem;
        return;
    }
    platform::FileDescriptor fd(OpenPlace(place, rules.subPath, out.opens));
    if (fd.Get() < 0) {
        return;
    }
    if (place.below && !rules.subPath.empty() && !Enter(fd, rules.subPath, out.opens)) {
        return;
    }
    struct stat info;
    if (::fstat(fd.Get(), &info) != 0) {
        return;
    }
    // A folder on its parent's file system is on a pseudo file system exactly when the parent
    // is (and then it is never read), so only a mount point costs the question.
    if (place.below && info.st_dev != place.parentDevice &&
        platform::KindOf(fd.Get()) == platform::FileSystemKind::Pseudo) {
        listing.result = OpenResult::PseudoSystem;
        return;
    }
    listing.id = {info.st_dev, info.st_ino};
    listing.isRoot = platform::IsRootFolder(info);
    listing.result = OpenResult::Opened;
    std::size_t used = 0;
    if (!platform::ReadFolderRecords(fd.Get(), scratch.buffer, scratch.capacity, used)) {
        return; // lists nothing
    }
    ListRecords(fd.Get(), used, rules, scratch.buffer.get(), out);
    if (!out.subfolders.empty()) {
        // A walk started inside one (/proc, /sys) lists that folder but enters nothing below.
        out.pseudo = !place.below && platform::KindOf(fd.Get()) == platform::FileSystemKind::Pseudo;
        out.fd = std::move(fd);
    }
    out.device = info.st_dev;
}

} // namespace readers
