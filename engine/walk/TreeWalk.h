#pragma once

#include "engine/cVespra.h"
#include "engine/fs/PathSeparator.h"
#include "engine/fs/WalkTypes.h"
#include "engine/match/Wildcard.h"
#include "engine/readers/FolderReaders.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The tree walk: one loop (WalkTree) over a reader of the tree (TreeReader: the folders on the way
// down, taken from the reader threads, and the current entry) and a visitor that says what is
// collected and what is passed by. The walkers of mVespra are visitors of it.
namespace mVespra {

// The pattern's folder part: up to and with its last separator ("" for a bare name pattern).
inline std::size_t FolderPartLength(const std::string& pattern) {
    const std::size_t separator = pattern.rfind(platform::kPathSeparator);
    return separator == std::string::npos ? 0 : separator + 1;
}

// The last component of a pattern: what its folder's entries are matched against.
inline std::string_view NamePart(const std::string& pattern) {
    return std::string_view(pattern).substr(FolderPartLength(pattern));
}

inline std::string WithSeparator(const std::string& folder) {
    if (!folder.empty() && folder.back() == platform::kPathSeparator) {
        return folder;
    }
    return folder + platform::kPathSeparator;
}

// The reading side of a walk: the folders on the way down, each enumerated by its own cVespra
// from the listing a reader thread made of it, and the path of the current entry. The walk's
// order is WalkTree's; what it collects and passes by is its visitor's.
class TreeReader {
public:
    enum class Entered {
        Yes,        // listed from now on
        Unreadable, // missing or unreadable: counted, lists nothing
        Passed      // a pseudo file system, or a folder read before: as if it were not there
    };

    TreeReader(const std::string& folder, const std::string& pattern,
               const platform::FolderReaders::Settings& settings,
               const platform::ScanHook& progress)
        : m_patternFolder(pattern, 0, FolderPartLength(pattern)), m_wildcard(NamePart(pattern)),
          m_holdsNul(platform::HoldsNul(pattern)),
          m_readers(settings), m_options{nullptr, progress ? &progress : nullptr} {
        m_path = WithSeparator(folder);
        m_rootLength = m_path.size();
        m_path += m_patternFolder;
    }

    // Reads the folder walked; false when it lists nothing.
    bool Open() {
        m_levels.resize(1);
        Level& root = m_levels[0];
        if (m_holdsNul || platform::HoldsNul(m_path)) {
            return false;
        }
        root.folder = m_readers.Request(m_path);
        platform::FolderListing listing = m_readers.Take(root.folder);
        if (listing.result != platform::OpenResult::Opened) {
            return false;
        }
        m_entered.Insert(listing.id);
        root.listedLength = m_path.size();
        m_descended =
            root.find.FindIn(std::move(listing), m_path, root.listedLength, m_wildcard, m_options);
        return m_descended;
    }

    // To the next entry of the walk: the first of a folder just entered, else the next of the
    // current folder or of the nearest folder above with entries left. False at the end.
    bool Next() {
        if (m_descended) {
            m_descended = false;
        } else {
            m_levels[m_depth].find.FindNextEntry();
            while (!m_levels[m_depth].find.IsOpen()) {
                if (m_depth == 0) {
                    return false;
                }
                --m_depth;
                m_levels[m_depth].find.FindNextEntry();
            }
        }
        // The entry's path is made only when asked for: a walk that lists rows by folder needs
        // only the name.
        m_pathMade = false;
        return true;
    }

    // The folder walked, with its separator.
    std::string_view Root() const { return std::string_view(m_path).substr(0, m_rootLength); }
    // How far below the folder walked the current entry lies: 1 for its own entries.
    std::size_t EntryLevel() const { return m_depth + 1; }
    std::string_view Name() const { return m_levels[m_depth].find.EntryName(); }
    // The current entry's path; after Enter, the subfolder's listed folder.
    const std::string& Path() {
        if (!m_pathMade) {
            const Level& level = m_levels[m_depth];
            m_path.resize(level.listedLength);
            m_path.append(level.find.EntryName());
            m_pathMade = true;
        }
        return m_path;
    }
    // The folder the current entry lies in, with its separator.
    std::string_view Folder() const {
        return std::string_view(m_path).substr(0, m_levels[m_depth].listedLength);
    }
    bool IsFolder() { return m_levels[m_depth].find.IsFolder(); }
    bool IsLink() { return m_levels[m_depth].find.IsLink(); }
    platform::FileStatus Status() const { return m_levels[m_depth].find.Status(); }
    // The number of the folder the current entry lies in: the folders reached are numbered in
    // the order reached, from 1 for the folder walked.
    std::size_t FolderNumber() const { return m_levels[m_depth].number; }
    // The folders reached so far, the folder walked included.
    std::size_t Reached() const { return m_reached; }

    // Enters the current entry, a subfolder, taking it from the readers; its path with its
    // separator is then Subfolder(). A folder entered or unreadable counts as reached.
    Entered Enter() {
        // The readers know it by the entry the current folder is at.
        platform::FolderReaders::Folder folder =
            m_readers.Subfolder(m_levels[m_depth].folder, m_levels[m_depth].find.Position());
        Path();
        m_path += platform::kPathSeparator;
        m_subfolderLength = m_path.size();
        m_path += m_patternFolder;
        platform::FolderListing listing = m_readers.Take(folder);
        if (listing.result == platform::OpenResult::PseudoSystem ||
            (listing.result == platform::OpenResult::Opened && !m_entered.Insert(listing.id))) {
            return Entered::Passed;
        }
        ++m_reached;
        if (listing.result != platform::OpenResult::Opened) {
            return Entered::Unreadable;
        }
        if (m_levels.size() == m_depth + 1) {
            m_levels.emplace_back();
        }
        Level& child = m_levels[m_depth + 1];
        child.listedLength = m_path.size();
        child.number = m_reached;
        child.folder = std::move(folder);
        if (child.find.FindIn(std::move(listing), m_path, child.listedLength, m_wildcard,
                              m_options)) {
            ++m_depth;
            m_descended = true;
        }
        return Entered::Yes;
    }
    std::string_view Subfolder() const {
        return std::string_view(m_path).substr(0, m_subfolderLength);
    }

private:
    struct Level {
        cVespra find;
        platform::FolderReaders::Folder folder; // as the readers know it
        std::size_t listedLength = 0;           // the path of the folder listed, with its separator
        std::size_t number = 1;                 // the folder's number among those reached
    };

    // In every folder the pattern's folder part names the folder listed ("sub/*.txt": the
    // folder's "sub"); the subfolders found there are walked in their turn.
    std::string m_patternFolder;
    platform::Wildcard m_wildcard;
    bool m_holdsNul;
    platform::FolderReaders m_readers;
    platform::SearchOptions m_options;
    platform::FolderSet m_entered;
    std::vector<Level> m_levels;
    std::size_t m_depth = 0;
    std::size_t m_reached = 1;
    bool m_descended = false;
    std::string m_path;
    bool m_pathMade = true; // m_path names the current entry, not only its folder
    std::size_t m_rootLength = 0;
    std::size_t m_subfolderLength = 0;
};

// A visitor's answer for an entry: go on (into it, for a folder), or pass it by.
enum class Visit { Continue, Prune };

// What a walk does with what it reaches.
class TreeVisitor {
public:
    // Each entry of a folder read, in the order read; a folder answered Continue is entered.
    virtual Visit Entry(TreeReader& tree) = 0;
    // The folder walked (level 0) once read, then each subfolder entered (level 1 for those of
    // the folder walked), by its path with its separator.
    virtual void Reached(std::string_view folder, std::size_t level) = 0;

protected:
    ~TreeVisitor() = default;
};

// Depth first and pre-order, in the order the file system returns each folder's entries;
// returns the number of subfolders reached.
std::int64_t WalkTree(TreeReader& tree, TreeVisitor& visitor);

} // namespace mVespra
