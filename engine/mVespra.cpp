#include "engine/mVespra.h"

#include "engine/platform/FindFile.h"
#include "engine/platform/LocaleFormat.h"
#include "engine/platform/PathSeparator.h"
#include "engine/platform/Unicode.h"
#include "engine/platform/Wildcard.h"

#include <cerrno>
#include <system_error>
#include <vector>

#include <sys/stat.h>

namespace mVespra {
namespace {

using platform::kPathSeparator;

// Folders deeper than this give up their descriptors, oldest first, so a deep walk stays well
// under the open-file limit; a released folder is opened again by path when it is needed.
constexpr std::size_t kOpenFolders = 32;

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

std::int32_t ListFolderFiles(const std::string& folder, const std::string& pattern,
                             PathCollection& files, const ProgressHook& progress) {
    std::string path = WithSeparator(folder);
    const std::size_t folderLength = path.size();
    platform::FindFile find;
    if (find.First(path + pattern)) {
        if (progress) {
            progress(std::string_view(path).substr(0, folderLength));
        }
        do {
            if (!find.IsDirectory()) {
                path.resize(folderLength);
                path.append(find.Name());
                files.Add(path);
            }
        } while (find.Next());
    }
    return static_cast<std::int32_t>(files.Count());
}

// Depth first and pre-order, in the order the file system returns each folder's entries. The
// folders on the way down are a stack of open searches rather than a recursion, so no depth of
// tree can exhaust the call stack, and each level opens its subfolders relative to itself, so no
// path is ever too long.
std::int64_t WalkFolderTree(const std::string& folder, const std::string& pattern,
                            PathCollection* files, PathCollection* folders, bool blnFoldersOnly,
                            bool blnAlsoFolders, const ProgressHook& progress) {
    struct Level {
        platform::FindFile search;
        std::size_t pathLength = 0; // this folder's path, with its separator
    };
    std::string path = WithSeparator(folder);
    const platform::Wildcard wildcard(pattern);
    std::vector<Level> levels(1);
    std::size_t depth = 0; // levels[0..depth] are open; deeper ones keep their buffers for reuse
    if (!levels[0].search.First(path + pattern)) {
        return 0;
    }
    levels[0].pathLength = path.size();
    if (progress) {
        progress(path);
    }

    std::int64_t count = 0;
    for (;;) {
        Level& level = levels[depth];
        if (!level.search.IsOpen()) {
            if (depth == 0) {
                return count;
            }
            --depth;
            levels[depth].search.Next();
            continue;
        }
        const bool firstLevel = depth == 0;
        const std::string_view name = level.search.Name();
        path.resize(level.pathLength);
        path.append(name);

        if (!level.search.IsDirectory()) {
            if ((!blnFoldersOnly || (blnAlsoFolders && firstLevel)) && files != nullptr) {
                files->Add(path);
            }
            level.search.Next();
            continue;
        }
        // "." and "..", and folders whose names begin with a dot, are passed by; so are links
        // to folders (nothing is found twice, no loop) and kernel pseudo file systems.
        if (name.front() == '.' || level.search.IsSymbolicLink()) {
            level.search.Next();
            continue;
        }
        path += kPathSeparator;
        if (levels.size() == depth + 1) {
            levels.emplace_back();
        }
        Level& child = levels[depth + 1];
        Level& parent = levels[depth]; // emplace_back may have moved it
        platform::OpenResult opened = child.search.FirstIn(parent.search, path, wildcard);
        if (opened == platform::OpenResult::OutOfFiles) {
            for (std::size_t i = 0; i <= depth; ++i) {
                levels[i].search.ReleaseDescriptor();
            }
            opened = child.search.FirstIn(parent.search, path, wildcard);
        }
        if (opened == platform::OpenResult::PseudoSystem) {
            parent.search.Next();
            continue;
        }
        if ((blnFoldersOnly || (blnAlsoFolders && firstLevel)) && folders != nullptr) {
            folders->Add(path);
        }
        ++count;
        if (opened != platform::OpenResult::Opened) {
            parent.search.Next(); // missing or unreadable: contributes nothing
            continue;
        }
        if (progress) {
            progress(path);
        }
        if (depth + 1 >= kOpenFolders) {
            levels[depth + 1 - kOpenFolders].search.ReleaseDescriptor();
        }
        child.pathLength = path.size();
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
