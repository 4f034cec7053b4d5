/*
 * Runs one directory search at a time and answers questions about the entry it stands on. Find or
 * FindIn opens m_find, FindNext moves it on, and the queries read the current entry from it; with
 * no search open they give 0, false or an empty string. The three date queries differ only in the
 * FindData member they hand to DateText.
 */
#include "engine/cVespra.h"

#include "engine/text/DatePattern.h"
#include "engine/text/FileTime.h"

cVespra::cVespra(platform::IMessageBox* messageBox) : m_messageBox(messageBox) {}

std::uint32_t cVespra::FileAttributes() {
    return m_find.IsOpen() ? m_find.Attributes() : 0;
}

bool cVespra::IsCompressed() {
    return (FileAttributes() & platform::kAttributeCompressed) != 0;
}

bool cVespra::IsFolder() {
    return m_find.IsOpen() && m_find.IsDirectory();
}

bool cVespra::IsLink() {
    return m_find.IsOpen() && m_find.IsSymbolicLink();
}

bool cVespra::FindIn(platform::FolderListing&& listing, const std::string& folderPath,
                     std::size_t folderLength, const platform::Wildcard& wildcard,
                     const platform::SearchOptions& options) {
    return m_find.Adopt(std::move(listing), folderPath, folderLength, wildcard, options);
}

std::string cVespra::Find(const std::string& strFile, bool blnShowError) {
    if (m_find.IsOpen()) {
        // Without blnShowError or a message box the open search is replaced unasked. On No it
        // stays open at its current entry, so the empty result does not mean here that nothing is
        // open.
        if (blnShowError && m_messageBox != nullptr &&
            m_messageBox->Show("Cancel the current search?", platform::MessageButtons::YesNo,
                               platform::MessageIcon::Question) == platform::MessageAnswer::No) {
            return "";
        }
        CloseFind();
    }
    if (!m_find.First(strFile)) {
        if (blnShowError && m_messageBox != nullptr) {
            m_messageBox->Show(strFile + "counld not be found!", platform::MessageButtons::Ok,
                               platform::MessageIcon::Exclamation);
        }
        return "";
    }
    return std::string(m_find.Name());
}

std::string cVespra::FindNext() {
    if (!m_find.IsOpen() || !m_find.Next()) {
        return "";
    }
    return std::string(m_find.Name());
}

std::string cVespra::GetShortName() {
    if (!m_find.IsOpen()) {
        return "";
    }
    const platform::FindData& data = m_find.Data();
    return std::string(data.alternateName.empty() ? data.name : data.alternateName);
}

std::string cVespra::DateText(platform::FileTime platform::FindData::*stamp, double& datDate,
                              double& datTime) {
    if (!m_find.IsOpen()) {
        return "";
    }
    const platform::FileTime time = m_find.Data().*stamp;
    // The high part alone decides whether a stamp is recorded. The return comes before either
    // out-parameter is written, which keeps the caller's values.
    if (time.high == 0) {
        return m_unknownDateText;
    }
    const platform::CalendarParts parts = platform::ConvertFileTime(time);
    // Both numbers and the text come from the same parts, so they cannot disagree. Noon on
    // 1900-01-01 gives 2 and 0.5.
    datDate = platform::OleDate(parts.year, parts.month, parts.day);
    datTime = platform::OleTime(parts.hour, parts.minute, parts.second);
    return platform::FormatDatePattern(parts, m_dateFormat);
}

std::string cVespra::GetCreationDate(double& datDate, double& datTime) {
    return DateText(&platform::FindData::creationTime, datDate, datTime);
}

std::string cVespra::GetLastAccessDate(double& datDate, double& datTime) {
    return DateText(&platform::FindData::lastAccessTime, datDate, datTime);
}

std::string cVespra::GetLastWriteDate(double& datDate, double& datTime) {
    return DateText(&platform::FindData::lastWriteTime, datDate, datTime);
}
