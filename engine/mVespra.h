#pragma once

#include "FileInfo.h"
#include "PathCollection.h"
#include "engine/cVespra.h"
#include "engine/platform/FindFile.h"
#include "engine/platform/FolderOpener.h"
#include "engine/platform/Wildcard.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The folder walkers and the file-info routines. Paths are byte strings (UTF-8 by convention);
// a name that is not valid UTF-8 keeps its exact bytes.
namespace mVespra {

// Called for every folder a walker reaches, once its entries are read, with that folder's path;
// and again every thousand or so entries read or looked at inside one folder, matched or not.
// So a window can keep painting on any tree and any pattern; an empty hook costs nothing.
using ProgressHook = std::function<void(std::string_view folder)>;

// Appends the files (not folders) of one folder that match the pattern; returns files.Count().
// A pattern with a folder part ("sub/*.txt") lists the folder it names, and each path names the
// folder its file is really in.
std::int32_t ListFolderFiles(const std::string& folder, const std::string& pattern,
                             PathCollection& files, const ProgressHook& progress = {});

// Lists one folder after another, as ListFolderFiles does each: the second pass of a subfolder
// search. Each folder is opened relative to the folders opened last (the next one is usually a
// child or a sibling), never again from the root along its whole path; and a folder it has
// listed already (a pattern's folder part such as "../" can lead there twice) is not listed
// again.
class FolderLister {
public:
    explicit FolderLister(ProgressHook progress = {}) : m_progress(std::move(progress)) {}
    std::int32_t List(std::string_view folder, const std::string& pattern, PathCollection& files);

private:
    ProgressHook m_progress;
    platform::FolderOpener m_opener;
    platform::FolderSet m_listed;
    cVespra m_find;     // one folder at a time; its buffers serve them all
    std::string m_path; // scratch
};

// The files whose names match a pattern, kept by a walk as it reads each folder: the second pass
// of a subfolder search then lists each folder from memory, as the walk found it, instead of
// reading every folder of the tree a second time. Folders are numbered as the walk reaches them,
// as its folder list holds them: 1 is the folder walked. A pattern with a folder part names other
// folders than the walk reads: nothing is kept for it (Kept() is false) and the folders are
// listed by a FolderLister.
class FolderMatches {
public:
    explicit FolderMatches(const std::string& pattern, ProgressHook progress = {});
    bool Kept() const { return m_kept; }

    // For the walk: whether a file's name matches, and a match of the numbered folder.
    bool Matches(std::string_view name) const { return m_wildcard.Matches(name); }
    void Add(std::size_t folder, std::string_view name);

    // Appends the matches of the numbered folder, path (the folder's, as in the walk's folder
    // list) before each name, in the order the walk read them; returns files.Count(). Calls the
    // hook with the folder's path, as a listing does.
    std::int32_t List(std::size_t folder, std::string_view path, PathCollection& files);

private:
    void Group();

    ProgressHook m_progress;
    bool m_kept;
    platform::Wildcard m_wildcard;
    PathCollection m_names;
    std::vector<std::uint32_t> m_folderOf; // per name, in the order added
    std::vector<std::uint32_t> m_byFolder; // name numbers grouped by folder, once listing starts
    std::vector<std::uint32_t> m_firstOf;  // per folder, where its group begins in m_byFolder
    std::string m_path;                    // scratch
};

// Whether a walk reads folders into the kernel's caches ahead of itself (see FolderPrefetch): the
// same folders and files either way.
enum class ReadAhead {
    Automatic, // once the folders it reads come from the disk
    Always,    // from the first folder, cold or not
    Off
};

// Walks the tree depth first, pre-order; returns the number of subfolders descended into.
// A collection the flags never select may be null. A folder reached a second time (a bind mount
// of itself or of an ancestor) is passed by like a link to a folder: nothing is listed twice.
// The files of every folder read that match are kept in matches, when given.
std::int64_t WalkFolderTree(const std::string& folder, const std::string& pattern,
                            PathCollection* files, PathCollection* folders, bool blnFoldersOnly,
                            bool blnAlsoFolders, const ProgressHook& progress = {},
                            FolderMatches* matches = nullptr,
                            ReadAhead ahead = ReadAhead::Automatic);

// Throws std::system_error when the file cannot be found or read any more.
FileInfo GetFileInfo(const std::string& path);
std::string GetFileName(std::string_view path);
std::string GetFileExt(std::string_view name);
// Throws std::system_error when the file cannot be found or read any more.
std::string GetFileSizeText(const std::string& path);
// The size text of a length in bytes: "字节" below 1024, "KB" with two decimals from there on.
std::string SizeText(std::uint64_t bytes);

} // namespace mVespra
