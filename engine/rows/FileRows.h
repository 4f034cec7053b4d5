#pragma once

#include "base/HashIndex.h"
#include "engine/PathCollection.h"
#include "engine/mVespra.h"

#include "engine/text/LocaleFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mVespra {

// The found files of a search as values, for a list that makes a row's texts only when it shows,
// sorts or reads back the row: the name, the folder (one per run of files of one folder), the
// extension (one per distinct one), the size and the local time. The texts are those of
// GetFileInfo and FileInfoReader, the size and date as the locale and zone in force when the
// rows were made write them. Adding a row makes no file-system call and no text but the name.
// Rows, folders and extensions are numbered from 0, in the order they were added.
class FileRows {
public:
    FileRows();
    FileRows(const FileRows&) = delete;
    FileRows& operator=(const FileRows&) = delete;

    void Reserve(std::size_t rows);
    // Appends a file with its status; returns its row, from 0. A status not read (kNotRead)
    // shows no size and date until SetStatus gives one.
    std::uint32_t Add(std::string_view path, platform::FileStatus status);
    // The same, for a walk that knows when it comes to another folder: it names the folder
    // (with its separator) once, before the first file it adds there, then adds names alone.
    void BeginFolder(std::string_view folder);
    std::uint32_t AddFile(std::string_view name, platform::FileStatus status);
    void SetStatus(std::uint32_t row, platform::FileStatus status);
    std::size_t Count() const { return m_values.size(); }
    // The rows added with a status not read, in their order: SetStatus gives theirs.
    const std::vector<std::uint32_t>& NotRead() const { return m_notRead; }

    std::string_view Name(std::uint32_t row) const { return m_names.Item(row + std::size_t{1}); }
    std::string_view Folder(std::uint32_t row) const { return FolderText(FolderOf(row)); }
    std::string_view Extension(std::uint32_t row) const {
        return m_extensions[m_values[row].extension];
    }
    void AppendSizeText(std::uint32_t row, std::string& out) const;
    void AppendDateText(std::uint32_t row, std::string& out) const;

    // Rows of one folder id show one folder text, rows of one extension id one extension.
    std::uint32_t FolderOf(std::uint32_t row) const { return m_values[row].folder; }
    std::uint32_t Folders() const { return static_cast<std::uint32_t>(m_folders.Count()); }
    std::string_view FolderText(std::uint32_t folder) const {
        return m_folders.Item(folder + std::size_t{1});
    }
    std::uint32_t ExtensionOf(std::uint32_t row) const { return m_values[row].extension; }
    std::uint32_t Extensions() const { return static_cast<std::uint32_t>(m_extensions.size()); }
    std::string_view ExtensionText(std::uint32_t extension) const {
        return m_extensions[extension];
    }
    // Negative when the size is unknown: the size text is then empty.
    std::int64_t Size(std::uint32_t row) const {
        const std::uint32_t size = m_values[row].size;
        return size != kOutside ? size : m_outsideSizes.at(row);
    }
    // platform::DateTexts::kNoTime when the date text is empty.
    std::int64_t LocalTime(std::uint32_t row) const {
        const std::int32_t local = m_values[row].local;
        return local != kOutsideTime ? m_base + local : m_outsideTimes.at(row);
    }
    // Appends the size text of a size, as AppendSizeText does for a row of that size.
    void AppendSizeTextOf(std::int64_t size, std::string& out) const;
    void AppendDateTextOf(std::int64_t local, std::string& out) const;
    // Sizes of one size text share one key, sizes of two texts never do: from 1024 bytes on the
    // text says hundredths of a kilobyte, so a million sizes have far fewer texts to rank.
    static std::int64_t SizeTextKey(std::int64_t size);

    std::size_t MemoryBytes() const;

private:
    // Sixteen bytes a row: sizes below 4 GiB and times within 68 years of the first file's are
    // kept here, the others (and the unknown ones) by row beside.
    static constexpr std::uint32_t kOutside = UINT32_MAX;
    static constexpr std::int32_t kOutsideTime = INT32_MIN;
    struct Values {
        std::uint32_t folder;
        std::uint32_t extension;
        std::uint32_t size;
        std::int32_t local; // seconds after m_base
    };
    std::uint32_t ExtensionId(std::string_view name);

    PathCollection m_names;
    PathCollection m_folders;
    std::string_view m_lastFolder; // the last of m_folders, whose blocks never move
    std::vector<Values> m_values;
    std::unordered_map<std::uint32_t, std::int64_t> m_outsideSizes;
    std::unordered_map<std::uint32_t, std::int64_t> m_outsideTimes;
    std::int64_t m_base = 0;
    bool m_haveBase = false;
    std::string m_separator; // the decimal separator when the rows were made
    platform::DateTexts m_dates;
    // Extensions by the bytes of the name after its last dot, upper-cased once each. Most are
    // eight bytes or fewer: those are told apart by their bytes as one number, without a text
    // compared.
    struct RawExtension {
        std::uint64_t packed; // the first eight bytes, zero-padded
        std::string bytes;
    };
    std::vector<RawExtension> m_rawExtensions;
    std::vector<std::string> m_extensions;
    base::HashIndex m_extensionIds;
    std::uint32_t m_lastExtension = base::HashIndex::kNone;
    std::vector<std::uint32_t> m_notRead;
};

} // namespace mVespra
