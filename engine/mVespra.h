#pragma once

#include "FileInfo.h"
#include "PathCollection.h"
#include "engine/fs/WalkTypes.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The folder walkers and the file-info routines. Paths are byte strings (UTF-8 by convention);
// a name that is not valid UTF-8 keeps its exact bytes.
namespace mVespra {

class FileRows;

// Called for every folder a walker reaches, once its entries are read, with that folder's path,
// and again every thousand or so entries read or looked at inside one folder, matched or not.
// Not while the walk waits for a reader: a walk runs on a thread of its own, which may wait. A
// caller can follow the walk, or stop it by throwing; an empty hook costs nothing.
using ProgressHook = std::function<void(std::string_view folder)>;

// The status of each file of a collection, by the same number, as the reader threads read it
// while reading the files' folders. In blocks: a million of them never move to grow.
using FileStatuses = std::deque<platform::FileStatus>;

// Appends the files (not folders) of one folder that match the pattern; returns files.Count().
// A pattern with a folder part ("sub/*.txt") lists the folder it names, and each path names the
// folder its file is really in. The status of each file goes to statuses, when given.
std::int32_t ListFolderFiles(const std::string& folder, const std::string& pattern,
                             PathCollection& files, const ProgressHook& progress = {},
                             FileStatuses* statuses = nullptr);

// Lists one folder after another, as ListFolderFiles does each: the second pass of a subfolder
// search whose pattern has a folder part. A folder it has listed already (a pattern's folder
// part such as "../" can lead there twice) is not listed again.
class FolderLister {
public:
    explicit FolderLister(ProgressHook progress = {});
    ~FolderLister();
    FolderLister(const FolderLister&) = delete;
    FolderLister& operator=(const FolderLister&) = delete;
    std::int32_t List(std::string_view folder, const std::string& pattern, PathCollection& files,
                      FileStatuses* statuses = nullptr);
    // Lists every folder of a collection in its order, as List does each, the readers reading
    // ahead of the listing.
    std::int32_t ListAll(const PathCollection& folders, const std::string& pattern,
                         PathCollection& files, FileStatuses* statuses = nullptr);

private:
    class Files; // one set of reader threads for the folders of one pattern
    Files& FilesFor(std::string_view folder, const std::string& pattern, bool statuses);
    ProgressHook m_progress;
    platform::FolderSet m_listed;
    std::unique_ptr<Files> m_files;
};

// The files whose names match a pattern, kept by the folder pass as it reads each folder: the
// second pass of a subfolder search then lists each folder from memory, as the walk found it,
// instead of reading every folder of the tree a second time. Folders are numbered as the folder
// pass's collection holds them: 1 is the folder walked. A pattern with a folder part names other
// folders than the walk reads: nothing is kept for it (Kept() is false) and the folders are
// listed by a FolderLister.
class FolderMatches {
public:
    explicit FolderMatches(const std::string& pattern, ProgressHook progress = {});
    bool Kept() const { return m_kept; }
    const std::string& Pattern() const { return m_pattern; }

    // For the walk: a match of the numbered folder, with its status.
    void Add(std::size_t folder, std::string_view name, platform::FileStatus status);

    // Appends the matches of the numbered folder, path (the folder's, as in the walk's folder
    // list) before each name, in the order the walk read them, and their statuses when asked;
    // returns files.Count(). Calls the hook with the folder's path, as a listing does.
    std::int32_t List(std::size_t folder, std::string_view path, PathCollection& files,
                      FileStatuses* statuses = nullptr);
    // The same, as rows: the folder's text once, then the names.
    void List(std::size_t folder, std::string_view path, FileRows& rows);

private:
    void Group();
    // Groups the matches on the first call, puts the folder's path with its separator in m_path
    // and tells the hook of it, as a listing does.
    void BeginList(std::string_view path);

    ProgressHook m_progress;
    bool m_kept;
    std::string m_pattern;
    PathCollection m_names;
    FileStatuses m_statuses;               // per name, in the order added
    std::vector<std::uint32_t> m_folderOf; // per name, in the order added
    std::vector<std::uint32_t> m_byFolder; // name numbers grouped by folder, once listing starts
    std::vector<std::uint32_t> m_firstOf;  // per folder, where its group begins in m_byFolder
    std::string m_path;                    // scratch
};

// Walks the tree depth first, pre-order; returns the number of subfolders descended into.
// A collection the flags never select may be null. A folder reached a second time (a bind mount
// of itself or of an ancestor) is passed by like a link to a folder: nothing is listed twice.
// The folders are read by reader threads ahead of the walk; the status of every file collected
// goes to statuses, when given.
std::int64_t WalkFolderTree(const std::string& folder, const std::string& pattern,
                            PathCollection* files, PathCollection* folders, bool blnFoldersOnly,
                            bool blnAlsoFolders, const ProgressHook& progress = {},
                            FileStatuses* statuses = nullptr);

// WalkFolderTree collecting every file as a row of files (its name, its folder once for the run of
// files of one folder, its status) instead of as a whole path: a subfolder search of "*.*" holds
// a million files in less than half the memory, and its list takes the rows as they are.
std::int64_t WalkFolderTree(const std::string& folder, const std::string& pattern, FileRows& files,
                            PathCollection* folders, bool blnAlsoFolders,
                            const ProgressHook& progress = {});

// The folder pass of a subfolder search: WalkFolderTree with "*.*", collecting the subfolders
// alone (after the folder walked, which the caller has put first), and keeping the matches of
// every folder it reads in matches, numbered as folders numbers them. onFolder is called once
// for each folder as it is added, and for the folder walked first.
std::int64_t WalkFolders(const std::string& folder, PathCollection& folders, FolderMatches* matches,
                         const ProgressHook& progress = {}, const ProgressHook& onFolder = {});

// What a search hands on while it runs, on the thread that searches.
class SearchSink {
public:
    // The folder pass of a subfolder search names each folder as it reads it: the folder
    // searched first, as given, then every subfolder by its path with a separator.
    virtual void FolderNamed(std::string_view folder) = 0;
    // Whether Progress is called at all: a search nobody follows walks without a hook.
    virtual bool FollowsProgress() const = 0;
    // The walkers' progress, as a ProgressHook is called.
    virtual void Progress(std::string_view folder) = 0;

protected:
    ~SearchSink() = default;
};

// The files a search found, as rows with their statuses, and the subfolders it searched.
struct SearchResult {
    SearchResult();
    ~SearchResult();
    SearchResult(SearchResult&&) noexcept;
    SearchResult& operator=(SearchResult&&) noexcept;

    std::unique_ptr<FileRows> rows;
    std::int64_t folders = 0;
};

// The files of a folder whose names match a pattern, or of its whole tree with subfolders, in
// the order the walkers list them. How the pattern is walked is the search's own choice: "*.*"
// (blanks around it aside) lists every file in one walk; any other pattern takes a folder pass
// that names each folder as it reads it and keeps its matches, and a pattern with a folder part
// is then listed folder by folder. Every row comes with its status: a file whose status the
// readers did not read is asked for by path.
SearchResult SearchFiles(const std::string& folder, const std::string& pattern, bool subfolders,
                         SearchSink& sink);

// Throws std::system_error when the file cannot be found or read any more.
FileInfo GetFileInfo(const std::string& path);
std::string GetFileName(std::string_view path);
std::string GetFileExt(std::string_view name);
// GetFileExt into out, reusing its buffer.
void AssignFileExt(std::string& out, std::string_view name);
// Throws std::system_error when the file cannot be found or read any more.
std::string GetFileSizeText(const std::string& path);
// The size text of a length in bytes: "字节" below 1024, "KB" with two decimals from there on.
std::string SizeText(std::uint64_t bytes);

} // namespace mVespra
