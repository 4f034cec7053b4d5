#pragma once

#include "engine/MessageBox.h"
#include "engine/fs/FindFile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// One directory enumeration: a search opened for a pattern (a folder path followed by a name
// pattern), stepped through one matching entry at a time, with questions about the current
// entry in between. Holds at most one open search and closes it when its entries run out, when a
// new search replaces it, when the object is moved from, and when it is destroyed.
class cVespra {
public:
    // The message box asks and tells the user when Find is called with blnShowError; without
    // one nothing is shown and every question is answered Yes.
    explicit cVespra(platform::IMessageBox* messageBox = nullptr);
    ~cVespra() = default;
    cVespra(cVespra&&) noexcept = default;
    cVespra& operator=(cVespra&&) noexcept = default;
    cVespra(const cVespra&) = delete;
    cVespra& operator=(const cVespra&) = delete;

    // Write-only settings: the pattern of the three date queries, and their answer for a time
    // stamp that is not recorded.
    void DateFormat(std::string text) { m_dateFormat = std::move(text); }
    void UnknownDateText(std::string text) { m_unknownDateText = std::move(text); }

    // The current entry's attribute bits; 0 with no search open.
    std::uint32_t FileAttributes();
    bool IsCompressed();
    std::uint32_t NormalAttribute() const { return platform::kAttributeNormal; }

    // Opens a search and returns the first matching entry's name, or "" (then no search is
    // open, unless the user declined to cancel the one that was).
    std::string Find(const std::string& strFile, bool blnShowError);
    // The next entry's name, or "" when there is none (the search is then closed).
    std::string FindNext();
    // This platform keeps no short names: the long name.
    std::string GetShortName();

    // The entry's time stamps as text, local time; datDate and datTime receive the day and the
    // time of day as OLE Automation dates (days since 1899-12-30). "" with no search open; the
    // unknown-date text for a stamp that is not recorded. In both cases the out-parameters are
    // left as they were.
    std::string GetCreationDate(double& datDate, double& datTime);
    std::string GetLastAccessDate(double& datDate, double& datTime);
    std::string GetLastWriteDate(double& datDate, double& datTime);

    // What the walkers use besides the members above: searches opened without a message and
    // stepped through without copying names, a folder that a reader thread has read, and the
    // entry's type and status as the reader found them.

    // Opens a search on a folder a reader has read (see FindFile::Adopt).
    bool FindIn(platform::FolderListing&& listing, const std::string& folderPath,
                std::size_t folderLength, const platform::Wildcard& wildcard,
                const platform::SearchOptions& options);
    // Moves to the next entry; false when there is none (the search is then closed).
    bool FindNextEntry() { return m_find.Next(); }
    bool IsOpen() const { return m_find.IsOpen(); }
    // The current entry's name; valid until the next step.
    std::string_view EntryName() const { return m_find.Name(); }
    // Whether the current entry is a folder (also a link to one) or a symbolic link, from the
    // entry type alone where it tells (no stat for a plain file or folder). False with no
    // search open.
    bool IsFolder();
    bool IsLink();
    // Where the current entry's record ends in the folder's listing (see FindFile::Position).
    std::size_t Position() const { return m_find.Position(); }
    // The current entry's status as the reader read it, or one not read.
    platform::FileStatus Status() const { return m_find.Status(); }

private:
    void CloseFind() { m_find.Close(); }
    std::string DateText(platform::FileTime platform::FindData::*stamp, double& datDate,
                         double& datTime);

    platform::FindFile m_find; // the search handle: open exactly while a search is
    std::string m_dateFormat = "m/d/yy h:nn:ss AM/PM";
    std::string m_unknownDateText = "Unknown";
    platform::IMessageBox* m_messageBox = nullptr;
};
