#include "engine/mVespra.h"

#include "engine/cVespra.h"
#include "engine/fs/FindFile.h"
#include "engine/fs/PathSeparator.h"
#include "engine/match/Unicode.h"
#include "engine/match/Wildcard.h"
#include "engine/readers/FolderReaders.h"
#include "engine/rows/FileRows.h"
#include "engine/text/LocaleFormat.h"
#include "engine/walk/TreeWalk.h"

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

// The file's status by path, following a link; a dangling link describes itself.
platform::FileStatus StatFile(const std::string& path) {
    const platform::FileStatus status = platform::StatusOf(path);
    if (!status.Known()) {
        throw std::system_error(errno, std::generic_category(), path);
    }
    return status;
}

} // namespace

std::string SizeText(std::uint64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes) + "字节";
    }
    return platform::FormatFixed(static_cast<double>(bytes) / 1024.0) + "KB";
}

namespace {

using platform::FolderReaders;

// Lists the files of folders requested by path, one after another, as find-first and find-next
// list each: the folder part of the pattern names the folder listed.
class FolderFiles {
public:
    FolderFiles(const std::string& pattern, const std::string& near, bool statuses)
        : m_pattern(pattern), m_statuses(statuses), m_wildcard(NamePart(pattern)),
          m_readers(Settings(pattern, near, statuses)) {}

    // Asks the readers for the folder ahead of its listing; folders are listed in the order
    // asked.
    void Ask(std::string_view folder) {
        FolderPath(folder);
        m_asked.push_back(m_readers.Request(m_path)); // a path holding a NUL byte names nothing
    }
    std::size_t Waiting() const { return m_asked.size(); }

    // Lists the next folder asked for, asking for it first if it was not.
    std::int32_t List(std::string_view folder, PathCollection& files, FileStatuses* statuses,
                      const ProgressHook& progress, platform::FolderSet* listed) {
        if (Waiting() == 0) {
            Ask(folder);
        }
        FolderPath(folder);
        const FolderReaders::Folder asked = std::move(m_asked.front());
        m_asked.pop_front();
        platform::FolderListing listing = m_readers.Take(asked);
        if (platform::HoldsNul(m_pattern)) {
            listing = {};
        }
        if (progress) {
            progress(m_path);
        }
        if (listing.result != platform::OpenResult::Opened ||
            (listed != nullptr && !listed->Insert(listing.id))) {
            return static_cast<std::int32_t>(files.Count());
        }
        const std::size_t folderLength = m_path.size();
        const platform::SearchOptions options{nullptr, progress ? &progress : nullptr};
        if (m_find.FindIn(std::move(listing), m_path, folderLength, m_wildcard, options)) {
            do {
                if (!m_find.IsFolder()) {
                    m_path.resize(folderLength);
                    m_path.append(m_find.EntryName());
                    files.Add(m_path);
                    if (statuses != nullptr) {
                        statuses->push_back(m_find.Status());
                    }
                }
            } while (m_find.FindNextEntry());
        }
        return static_cast<std::int32_t>(files.Count());
    }

    const std::string& Pattern() const { return m_pattern; }
    bool Statuses() const { return m_statuses; }

private:
    static FolderReaders::Settings Settings(const std::string& pattern, const std::string& near,
                                            bool statuses) {
        FolderReaders::Settings settings;
        settings.pattern = NamePart(pattern);
        settings.status =
            statuses ? FolderReaders::Settings::Status::All : FolderReaders::Settings::Status::None;
        settings.subfolders = false;
        settings.near = near;
        return settings;
    }

    // The folder the pattern's folder part names in folder, with its separator, into m_path.
    void FolderPath(std::string_view folder) {
        m_path.assign(folder);
        if (m_path.empty() || m_path.back() != kPathSeparator) {
            m_path += kPathSeparator;
        }
        m_path.append(m_pattern, 0, FolderPartLength(m_pattern));
    }

    std::string m_pattern;
    bool m_statuses;
    platform::Wildcard m_wildcard;
    FolderReaders m_readers;
    std::deque<FolderReaders::Folder> m_asked; // asked for and not listed yet, in their order
    cVespra m_find;
    std::string m_path; // the folder listed, then each file's path
};

} // namespace

std::int32_t ListFolderFiles(const std::string& folder, const std::string& pattern,
                             PathCollection& files, const ProgressHook& progress,
                             FileStatuses* statuses) {
    FolderFiles lister(pattern, folder, statuses != nullptr);
    return lister.List(folder, files, statuses, progress, nullptr);
}

class FolderLister::Files : public FolderFiles {
    using FolderFiles::FolderFiles;
};

FolderLister::FolderLister(ProgressHook progress) : m_progress(std::move(progress)) {}
FolderLister::~FolderLister() = default;

FolderLister::Files& FolderLister::FilesFor(std::string_view folder, const std::string& pattern,
                                            bool statuses) {
    // One set of readers serves every folder of the pass.
    if (!m_files || m_files->Pattern() != pattern || m_files->Statuses() != statuses ||
        m_files->Waiting() > 0) {
        m_files = std::make_unique<Files>(pattern, std::string(folder), statuses);
    }
    return *m_files;
}

std::int32_t FolderLister::List(std::string_view folder, const std::string& pattern,
                                PathCollection& files, FileStatuses* statuses) {
    return FilesFor(folder, pattern, statuses != nullptr)
        .List(folder, files, statuses, m_progress, &m_listed);
}

std::int32_t FolderLister::ListAll(const PathCollection& folders, const std::string& pattern,
                                   PathCollection& files, FileStatuses* statuses) {
    if (folders.Count() == 0) {
        return static_cast<std::int32_t>(files.Count());
    }
    Files& lister = FilesFor(folders.Item(1), pattern, statuses != nullptr);
    // The readers are told of the folders ahead of the listing, a bounded stretch at a time.
    constexpr std::size_t kAskedAhead = 4096;
    std::size_t asked = 0;
    for (std::size_t i = 1; i <= folders.Count(); ++i) {
        while (asked < folders.Count() && lister.Waiting() < kAskedAhead) {
            lister.Ask(folders.Item(++asked));
        }
        lister.List(folders.Item(i), files, statuses, m_progress, &m_listed);
    }
    return static_cast<std::int32_t>(files.Count());
}

FolderMatches::FolderMatches(const std::string& pattern, ProgressHook progress)
    : m_progress(std::move(progress)), m_kept(FolderPartLength(pattern) == 0),
      m_pattern(m_kept ? pattern : std::string()) {}

void FolderMatches::Add(std::size_t folder, std::string_view name, platform::FileStatus status) {
    m_names.Add(name);
    m_statuses.push_back(status);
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

void FolderMatches::BeginList(std::string_view path) {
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
}

std::int32_t FolderMatches::List(std::size_t folder, std::string_view path, PathCollection& files,
                                 FileStatuses* statuses) {
    BeginList(path);
    const std::size_t folderLength = m_path.size();
    if (folder + 1 < m_firstOf.size()) {
        for (std::uint32_t i = m_firstOf[folder]; i < m_firstOf[folder + 1]; ++i) {
            m_path.resize(folderLength);
            m_path.append(m_names.Item(m_byFolder[i]));
            files.Add(m_path);
            if (statuses != nullptr) {
                statuses->push_back(m_statuses[m_byFolder[i] - 1]);
            }
        }
    }
    return static_cast<std::int32_t>(files.Count());
}

void FolderMatches::List(std::size_t folder, std::string_view path, FileRows& rows) {
    BeginList(path);
    if (folder + 1 < m_firstOf.size() && m_firstOf[folder] < m_firstOf[folder + 1]) {
        rows.BeginFolder(m_path);
        for (std::uint32_t i = m_firstOf[folder]; i < m_firstOf[folder + 1]; ++i) {
            rows.AddFile(m_names.Item(m_byFolder[i]), m_statuses[m_byFolder[i] - 1]);
        }
    }
}

namespace {

// What the walkers collect, by their two options: the files of every folder, or with
// blnFoldersOnly only those of the folder walked when blnAlsoFolders asks for them; the
// subfolders the other way round. A collection left null is not collected.
class Collector final : public TreeVisitor {
public:
    struct Into {
        PathCollection* files = nullptr;
        FileStatuses* statuses = nullptr; // beside files
        FileRows* rows = nullptr;         // the files as rows, instead of files
        PathCollection* folders = nullptr;
        const ProgressHook* onFolder = nullptr; // for each folder collected
        FolderMatches* matches = nullptr;       // every file whose status was read
    };

    Collector(bool blnFoldersOnly, bool blnAlsoFolders, const Into& into,
              const ProgressHook& progress)
        : m_foldersOnly(blnFoldersOnly), m_alsoFolders(blnAlsoFolders), m_into(into),
          m_progress(progress) {}

    Visit Entry(TreeReader& tree) override {
        if (tree.IsFolder()) {
            // "." and "..", and folders whose names begin with a dot, are passed by; so are
            // links to folders: nothing is found twice, no loop.
            return tree.Name().front() == '.' || tree.IsLink() ? Visit::Prune : Visit::Continue;
        }
        if (TakesFiles(tree.EntryLevel())) {
            AddFile(tree);
        }
        // The readers read the status of the files that match, and of no other.
        if (m_into.matches != nullptr && tree.Status().size != platform::FileStatus::kNotRead) {
            m_into.matches->Add(tree.FolderNumber(), tree.Name(), tree.Status());
        }
        return Visit::Continue;
    }

    void Reached(std::string_view folder, std::size_t level) override {
        if (level > 0 && TakesFolders(level) && m_into.folders != nullptr) {
            m_into.folders->Add(folder);
            if (m_into.onFolder != nullptr && *m_into.onFolder) {
                (*m_into.onFolder)(folder);
            }
        }
        if (m_progress) {
            m_progress(folder);
        }
    }

private:
    bool TakesFiles(std::size_t level) const {
        return !m_foldersOnly || (m_alsoFolders && level == 1);
    }
    bool TakesFolders(std::size_t level) const {
        return m_foldersOnly || (m_alsoFolders && level == 1);
    }

    void AddFile(TreeReader& tree) {
        if (m_into.files != nullptr) {
            m_into.files->Add(tree.Path());
            if (m_into.statuses != nullptr) {
                m_into.statuses->push_back(tree.Status());
            }
        } else if (m_into.rows != nullptr) {
            if (tree.FolderNumber() != m_rowsFolder) {
                m_rowsFolder = tree.FolderNumber();
                m_into.rows->BeginFolder(tree.Folder());
            }
            m_into.rows->AddFile(tree.Name(), tree.Status());
        }
    }

    bool m_foldersOnly;
    bool m_alsoFolders;
    Into m_into;
    const ProgressHook& m_progress;
    std::size_t m_rowsFolder = 0; // the folder the rows were last added in; numbers start at 1
};

FolderReaders::Settings WalkSettings(const std::string& folder, const std::string& pattern) {
    FolderReaders::Settings settings;
    settings.pattern = NamePart(pattern);
    std::string_view subPath(pattern.data(), FolderPartLength(pattern));
    while (!subPath.empty() && subPath.front() == kPathSeparator) {
        subPath.remove_prefix(1); // "F" + "/x/" is F's "x"
    }
    settings.subPath = subPath;
    settings.near = folder;
    return settings;
}

} // namespace

std::int64_t WalkFolderTree(const std::string& folder, const std::string& pattern,
                            PathCollection* files, PathCollection* folders, bool blnFoldersOnly,
                            bool blnAlsoFolders, const ProgressHook& progress,
                            FileStatuses* statuses) {
    FolderReaders::Settings settings = WalkSettings(folder, pattern);
    // Only a walk that collects every file it reads needs their status from the readers.
    if (statuses == nullptr || files == nullptr || blnFoldersOnly) {
        settings.status = FolderReaders::Settings::Status::None;
    }
    TreeReader tree(folder, pattern, settings, progress);
    Collector::Into into;
    into.files = files;
    into.statuses = statuses;
    into.folders = folders;
    Collector collector(blnFoldersOnly, blnAlsoFolders, into, progress);
    return WalkTree(tree, collector);
}

std::int64_t WalkFolderTree(const std::string& folder, const std::string& pattern, FileRows& files,
                            PathCollection* folders, bool blnAlsoFolders,
                            const ProgressHook& progress) {
    TreeReader tree(folder, pattern, WalkSettings(folder, pattern), progress);
    Collector::Into into;
    into.rows = &files;
    into.folders = folders;
    Collector collector(false, blnAlsoFolders, into, progress);
    return WalkTree(tree, collector);
}

std::int64_t WalkFolders(const std::string& folder, PathCollection& folders, FolderMatches* matches,
                         const ProgressHook& progress, const ProgressHook& onFolder) {
    if (onFolder) {
        onFolder(folders.Count() > 0 ? folders.Item(1) : std::string_view(folder));
    }
    static const std::string kEverything = "*.*";
    FolderReaders::Settings settings = WalkSettings(folder, kEverything);
    settings.status = FolderReaders::Settings::Status::None;
    // The pass looks at nothing but the subfolders and the matches.
    settings.onlyWalked = true;
    if (matches != nullptr && matches->Kept()) {
        settings.status = FolderReaders::Settings::Status::Matching;
        settings.statusPattern = matches->Pattern();
    } else {
        matches = nullptr;
    }
    TreeReader tree(folder, kEverything, settings, progress);
    Collector::Into into;
    into.folders = &folders;
    into.onFolder = &onFolder;
    into.matches = matches;
    Collector collector(true, false, into, progress);
    return WalkTree(tree, collector);
}

namespace {

// Leading and trailing blanks only; tabs and other white space stay.
std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// Appends files and their statuses (by the same number) as rows, giving back the paths listed.
void AddRows(PathCollection& files, const FileStatuses& statuses, FileRows& rows) {
    constexpr std::size_t kRowsPerDiscard = 4096;
    rows.Reserve(files.Count());
    auto status = statuses.begin();
    for (std::size_t i = 1; i <= files.Count(); ++i) {
        // A file gone or unreadable since the walk comes without size and date: still listed.
        platform::FileStatus fileStatus;
        if (status != statuses.end()) {
            fileStatus = *status++;
        }
        rows.Add(files.Item(i), fileStatus);
        if (i % kRowsPerDiscard == 0) {
            files.DiscardBefore(i + 1);
        }
    }
}

// The rows whose status the readers did not read, asked by path.
void ReadStatusesNotRead(FileRows& rows) {
    const std::vector<std::uint32_t> notRead = rows.NotRead();
    std::string path;
    for (const std::uint32_t row : notRead) {
        path.assign(rows.Folder(row));
        path.append(rows.Name(row));
        rows.SetStatus(row, platform::StatusOf(path));
    }
}

// A subfolder search of any pattern but "*.*": the folder pass names each folder and keeps its
// matches as it reads it; a pattern with a folder part is listed folder by folder afterwards.
std::int64_t SearchInTwoPasses(const std::string& folder, const std::string& pattern,
                               const ProgressHook& progress, SearchSink& sink, FileRows& rows) {
    PathCollection folders;
    folders.Add(folder);
    FolderMatches matches(pattern, progress);
    const ProgressHook named = [&sink](std::string_view f) { sink.FolderNamed(f); };
    const std::int64_t count = WalkFolders(folder, folders, &matches, progress, named);
    if (matches.Kept()) {
        for (std::size_t i = 1; i <= folders.Count(); ++i) {
            matches.List(i, folders.Item(i), rows);
        }
    } else {
        PathCollection files;
        FileStatuses statuses;
        FolderLister(progress).ListAll(folders, pattern, files, &statuses);
        AddRows(files, statuses, rows);
    }
    return count;
}

} // namespace

SearchResult::SearchResult() = default;
SearchResult::~SearchResult() = default;
SearchResult::SearchResult(SearchResult&&) noexcept = default;
SearchResult& SearchResult::operator=(SearchResult&&) noexcept = default;

SearchResult SearchFiles(const std::string& folder, const std::string& pattern, bool subfolders,
                         SearchSink& sink) {
    ProgressHook progress;
    if (sink.FollowsProgress()) {
        progress = [&sink](std::string_view f) { sink.Progress(f); };
    }
    SearchResult found;
    found.rows = std::make_unique<FileRows>();
    if (!subfolders) {
        PathCollection files;
        FileStatuses statuses;
        ListFolderFiles(folder, pattern, files, progress, &statuses);
        AddRows(files, statuses, *found.rows);
    } else if (TrimSpaces(pattern) == "*.*") {
        // Every file the walk reads is listed: the walk makes the rows as it goes, without
        // holding each file's whole path.
        found.folders = WalkFolderTree(folder, "*.*", *found.rows, nullptr, true, progress);
    } else {
        found.folders = SearchInTwoPasses(folder, pattern, progress, sink, *found.rows);
    }
    ReadStatusesNotRead(*found.rows);
    return found;
}

FileInfo GetFileInfo(const std::string& path) {
    FileInfo info;
    info.Name = GetFileName(path);
    info.Folder = path.substr(0, path.size() - info.Name.size());
    info.Extension = GetFileExt(info.Name);
    const platform::FileStatus status = StatFile(path);
    info.SizeText = SizeText(static_cast<std::uint64_t>(status.size));
    info.DateText = platform::FormatDefaultDateTime(status.mtime);
    return info;
}

std::string GetFileName(std::string_view path) {
    const std::size_t separator = path.rfind(kPathSeparator);
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

std::string GetFileExt(std::string_view name) {
    std::string ext;
    AssignFileExt(ext, name);
    return ext;
}

void AssignFileExt(std::string& out, std::string_view name) {
    const std::size_t dot = name.rfind('.');
    const std::string_view ext = dot == std::string_view::npos ? name : name.substr(dot + 1);
    // A million rows ask: the common all-ASCII extension is upper-cased in place.
    for (const char c : ext) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            out = platform::ToUpper(ext);
            return;
        }
    }
    out.assign(ext);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
}

std::string GetFileSizeText(const std::string& path) {
    return SizeText(static_cast<std::uint64_t>(StatFile(path).size));
}

} // namespace mVespra
