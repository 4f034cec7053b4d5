#include "engine/mVespra.h"

#include "engine/cVespra.h"
#include "engine/platform/FindFile.h"
#include "engine/platform/FolderPrefetch.h"
#include "engine/platform/LocaleFormat.h"
#include "engine/platform/PathSeparator.h"
#include "engine/platform/Unicode.h"
#include "engine/platform/Wildcard.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace mVespra {
namespace {

using platform::kPathSeparator;

// Folders deeper than this give up their descriptors, oldest first, so a deep walk stays well
// under the open-file limit; a released folder is opened again by path when it is needed.
constexpr std::size_t kOpenFolders = 32;

// The pattern's folder part: up to and with its last separator ("" for a bare name pattern).
std::size_t FolderPartLength(const std::string& pattern) {
    const std::size_t separator = pattern.rfind(kPathSeparator);
    return separator == std::string::npos ? 0 : separator + 1;
}

std::string WithSeparator(const std::string& folder) {
    if (!folder.empty() && folder.back() == kPathSeparator) {
        return folder;
    }
    return folder + kPathSeparator;
}

// The file's status by path, following a link; a dangling link describes itself.
struct stat StatFile(const std::string& path) {
    struct stat info;
    if (platform::StatPath(path, true, info) == 0) {
        return info;
    }
    const int error = errno;
    if (platform::StatPath(path, false, info) == 0 && S_ISLNK(info.st_mode)) {
        return info;
    }
    throw std::system_error(error, std::generic_category(), path);
}

} // namespace

std::string SizeText(std::uint64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes) + "字节";
    }
    return platform::FormatFixed(static_cast<double>(bytes) / 1024.0) + "KB";
}

namespace {

// One folder's matching files, through find; the options say what it shares with the listings
// before it. path is scratch.
std::int32_t ListFiles(std::string_view folder, const std::string& pattern, PathCollection& files,
                       const ProgressHook& progress, const platform::SearchOptions& options,
                       cVespra& find, std::string& path) {
    path.assign(folder);
    if (path.empty() || path.back() != kPathSeparator) {
        path += kPathSeparator;
    }
    const std::size_t folderLength = path.size() + FolderPartLength(pattern);
    path += pattern;
    const bool found = find.FindFirst(path, options);
    // The entries are those of the folder the pattern's folder part names.
    path.resize(folderLength);
    if (progress) {
        progress(path);
    }
    if (found) {
        do {
            if (!find.IsFolder()) {
                path.resize(folderLength);
                path.append(find.EntryName());
                files.Add(path);
            }
        } while (find.FindNextEntry());
    }
    return static_cast<std::int32_t>(files.Count());
}

} // namespace

std::int32_t ListFolderFiles(const std::string& folder, const std::string& pattern,
                             PathCollection& files, const ProgressHook& progress) {
    cVespra find;
    std::string path;
    return ListFiles(folder, pattern, files, progress,
                     {nullptr, nullptr, progress ? &progress : nullptr}, find, path);
}

std::int32_t FolderLister::List(std::string_view folder, const std::string& pattern,
                                PathCollection& files) {
    return ListFiles(folder, pattern, files, m_progress,
                     {&m_listed, &m_opener, m_progress ? &m_progress : nullptr}, m_find, m_path);
}

FolderMatches::FolderMatches(const std::string& pattern, ProgressHook progress)
    : m_progress(std::move(progress)), m_kept(FolderPartLength(pattern) == 0),
      m_wildcard(m_kept ? pattern : std::string()) {}

void FolderMatches::Add(std::size_t folder, std::string_view name) {
    m_names.Add(name);
    m_folderOf.push_back(static_cast<std::uint32_t>(folder));
}

// The walk reads a folder's entries around the subtrees of its subfolders, so a folder's matches
// lie apart; a counting sort by folder brings them together, each folder's in the order read.
void FolderMatches::Group() {
    std::uint32_t folders = 0;
    for (const std::uint32_t folder : m_folderOf) {
        folders = std::max(folders, folder);
    }
    m_firstOf.assign(folders + 2, 0);
    for (const std::uint32_t folder : m_folderOf) {
        ++m_firstOf[folder + 1];
    }
    for (std::size_t i = 1; i < m_firstOf.size(); ++i) {
        m_firstOf[i] += m_firstOf[i - 1];
    }
    std::vector<std::uint32_t> next(m_firstOf.begin(), m_firstOf.end() - 1);
    m_byFolder.resize(m_folderOf.size());
    for (std::size_t i = 0; i < m_folderOf.size(); ++i) {
        m_byFolder[next[m_folderOf[i]]++] = static_cast<std::uint32_t>(i + 1);
    }
    m_folderOf.clear();
    m_folderOf.shrink_to_fit();
}

std::int32_t FolderMatches::List(std::size_t folder, std::string_view path, PathCollection& files) {
    if (m_firstOf.empty()) {
        Group();
    }
    m_path.assign(path);
    if (m_path.empty() || m_path.back() != kPathSeparator) {
        m_path += kPathSeparator;
    }
    if (m_progress) {
        m_progress(m_path);
    }
    const std::size_t folderLength = m_path.size();
    if (folder + 1 < m_firstOf.size()) {
        for (std::uint32_t i = m_firstOf[folder]; i < m_firstOf[folder + 1]; ++i) {
            m_path.resize(folderLength);
            m_path.append(m_names.Item(m_byFolder[i]));
            files.Add(m_path);
        }
    }
    return static_cast<std::int32_t>(files.Count());
}

// Depth first and pre-order, in the order the file system returns each folder's entries. The
// folders on the way down are a stack of open searches, one enumerator each, rather than a
// recursion, so no depth of tree can exhaust the call stack; and each level opens its
// subfolders relative to itself, so no path is ever too long.
std::int64_t WalkFolderTree(const std::string& folder, const std::string& pattern,
                            PathCollection* files, PathCollection* folders, bool blnFoldersOnly,
                            bool blnAlsoFolders, const ProgressHook& progress,
                            FolderMatches* matches, ReadAhead ahead) {
    struct Level {
        cVespra find;
        std::size_t listedLength = 0; // the path of the folder listed, with its separator
        std::size_t number = 1;       // the folder's place among those reached, from 1
    };
    // In every folder the pattern's folder part names the folder listed ("sub/*.txt": the
    // folder's "sub"); the subfolders found there are walked in their turn.
    const std::string_view patternFolder(pattern.data(), FolderPartLength(pattern));
    std::string_view subPath = patternFolder;
    while (!subPath.empty() && subPath.front() == kPathSeparator) {
        subPath.remove_prefix(1); // "F" + "/x/" is F's "x"
    }
    const platform::Wildcard wildcard(std::string_view(pattern).substr(patternFolder.size()));
    platform::FolderSet entered;
    const platform::SearchOptions options{&entered, nullptr, progress ? &progress : nullptr};

    std::string path = WithSeparator(folder);
    std::vector<Level> levels(1);
    std::size_t depth = 0; // levels[0..depth] are open; deeper ones keep their buffers for reuse

    // On a cold disk the folders the walk will reach are read into the cache ahead of it, the
    // nearest first (see FolderPrefetch); it is told of each folder read and its subfolders.
    platform::FolderPrefetch prefetch(path, ahead != ReadAhead::Off && patternFolder.empty());
    if (ahead == ReadAhead::Always) {
        prefetch.SwitchOn();
    }
    platform::FolderPrefetch::Place place; // scratch
    const auto placeOf = [&](std::size_t level) {
        place.clear();
        for (std::size_t i = 0; i < level; ++i) {
            place.push_back(levels[i].find.Position());
        }
    };
    // The subfolders listed at a level after an offset, which the walk will reach.
    const auto offer = [&](std::size_t level, std::size_t from) {
        placeOf(level);
        const std::string_view listed =
            std::string_view(path).substr(0, levels[level].listedLength);
        levels[level].find.EachEntry(
            from, [&](std::string_view name, unsigned char type, std::size_t end) {
                if ((type == DT_DIR || type == DT_UNKNOWN) && name.front() != '.') {
                    platform::FolderPrefetch::Place at = place;
                    at.push_back(end);
                    prefetch.Add(listed, name, std::move(at));
                }
            });
    };
    using Clock = std::chrono::steady_clock;
    const auto now = [&] { return prefetch.Possible() ? Clock::now() : Clock::time_point(); };
    const auto afterRead = [&](std::size_t level, Clock::time_point started) {
        if (!prefetch.Possible()) {
            return;
        }
        // A warm walk never switches reading ahead on: it pays for the clock alone.
        if (prefetch.Active()) {
            placeOf(level);
        }
        const platform::FolderPrefetch::Wanted wanted =
            prefetch.Read(place, std::chrono::duration<double>(Clock::now() - started).count());
        if (wanted == platform::FolderPrefetch::Wanted::Everything) {
            for (std::size_t i = 0; i < level; ++i) {
                offer(i, levels[i].find.Position());
            }
        }
        if (wanted != platform::FolderPrefetch::Wanted::Nothing) {
            offer(level, 0);
        }
        if (prefetch.Active()) {
            placeOf(level);
            prefetch.Pump(place);
        }
    };

    const Clock::time_point started = now();
    const bool found = levels[0].find.FindFirst(path + pattern, options);
    if (progress) {
        progress(path);
    }
    if (!found) {
        return 0;
    }
    path += patternFolder;
    levels[0].listedLength = path.size();
    afterRead(0, started);

    std::int64_t count = 0;
    std::size_t reached = 1;
    for (;;) {
        Level& level = levels[depth];
        if (!level.find.IsOpen()) {
            if (depth == 0) {
                return count;
            }
            --depth;
            levels[depth].find.FindNextEntry();
            continue;
        }
        const bool firstLevel = depth == 0;
        const std::string_view name = level.find.EntryName();
        path.resize(level.listedLength);
        path.append(name);

        if (!level.find.IsFolder()) {
            if ((!blnFoldersOnly || (blnAlsoFolders && firstLevel)) && files != nullptr) {
                files->Add(path);
            }
            if (matches != nullptr && matches->Matches(name)) {
                matches->Add(level.number, name);
            }
            level.find.FindNextEntry();
            continue;
        }
        // "." and "..", and folders whose names begin with a dot, are passed by; so are links
        // to folders (nothing is found twice, no loop), kernel pseudo file systems and folders
        // entered before.
        if (name.front() == '.' || level.find.IsLink()) {
            level.find.FindNextEntry();
            continue;
        }
        path += kPathSeparator;
        const std::size_t subfolderLength = path.size();
        path += patternFolder;
        if (levels.size() == depth + 1) {
            levels.emplace_back();
        }
        Level& child = levels[depth + 1];
        Level& parent = levels[depth]; // emplace_back may have moved it
        const Clock::time_point opening = now();
        platform::OpenResult opened =
            child.find.FindIn(parent.find, path, wildcard, subPath, options);
        if (opened == platform::OpenResult::OutOfFiles) {
            for (std::size_t i = 0; i <= depth; ++i) {
                levels[i].find.ReleaseFolder();
            }
            opened = child.find.FindIn(parent.find, path, wildcard, subPath, options);
        }
        if (opened == platform::OpenResult::PseudoSystem ||
            opened == platform::OpenResult::Repeated) {
            parent.find.FindNextEntry();
            continue;
        }
        const std::string_view subfolder = std::string_view(path).substr(0, subfolderLength);
        if ((blnFoldersOnly || (blnAlsoFolders && firstLevel)) && folders != nullptr) {
            folders->Add(subfolder);
        }
        ++count;
        ++reached;
        if (progress) {
            progress(subfolder);
        }
        if (opened != platform::OpenResult::Opened) {
            parent.find.FindNextEntry(); // missing or unreadable: contributes nothing
            continue;
        }
        if (depth + 1 >= kOpenFolders) {
            levels[depth + 1 - kOpenFolders].find.ReleaseFolder();
        }
        child.listedLength = path.size();
        child.number = reached;
        afterRead(depth + 1, opening);
        ++depth;
    }
}

FileInfo GetFileInfo(const std::string& path) {
    FileInfo info;
    info.Name = GetFileName(path);
    info.Folder = path.substr(0, path.size() - info.Name.size());
    info.Extension = GetFileExt(info.Name);
    const struct stat status = StatFile(path);
    info.SizeText = SizeText(static_cast<std::uint64_t>(status.st_size));
    info.DateText = platform::FormatDefaultDateTime(status.st_mtim.tv_sec);
    return info;
}

std::string GetFileName(std::string_view path) {
    const std::size_t separator = path.rfind(kPathSeparator);
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

std::string GetFileExt(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return platform::ToUpper(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

std::string GetFileSizeText(const std::string& path) {
    return SizeText(static_cast<std::uint64_t>(StatFile(path).st_size));
}

} // namespace mVespra
