/*
 * Turns found paths into the texts of a file list, in two ways. The reader walks a collection once
 * and fills complete texts for one file per call, while the row store keeps numbers for each file
 * and formats a size or date only on request. Rows depend on order: a folder is begun before its
 * names are added, and a status comes with the name or later by row number. Extension ids come
 * from a small cache of recent ones, backed by a growing hash table.
 */
#include "engine/FileInfoReader.h"

#include "engine/platform/FindFile.h"
#include "engine/platform/LocaleFormat.h"
#include "engine/platform/PathSeparator.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace mVespra {

bool FileInfoReader::Next(FileInfo& info) {
    if (m_next > m_files.Count()) {
        return false;
    }
    const std::string_view path = m_files.Item(m_next);
    platform::FileStatus status;
    // Items count from 1 and statuses from 0, so item 1 takes the status at index 0. The status
    // list may be shorter than the collection: items past its end keep the default status.
    if (m_statuses != nullptr && m_next <= m_statuses->size()) {
        status = (*m_statuses)[m_next - 1];
    }
    if (status.size == platform::FileStatus::kNotRead) {
        status = platform::StatusOf(std::string(path));
    }
    ++m_next;

    const std::size_t separator = path.rfind(platform::kPathSeparator);
    // The separator stays with the folder: with '/' as separator, "/a/b.txt" splits into "/a/" and
    // "b.txt". A path without one gives an empty folder and is all name.
    const std::size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
    info.Folder.assign(path.substr(0, nameStart));
    info.Name.assign(path.substr(nameStart));
    AssignFileExt(info.Extension, info.Name);
    if (!status.Known()) {
        info.SizeText.clear();
        info.DateText.clear();
        return true;
    }
    info.SizeText = SizeText(static_cast<std::uint64_t>(status.size));
    // The flag is needed because m_dateSeconds starts at 0, which is also a time a file can have.
    if (!m_haveDate || status.mtime != m_dateSeconds) {
        m_dateText = platform::FormatDefaultDateTime(status.mtime);
        m_dateSeconds = status.mtime;
        m_haveDate = true;
    }
    info.DateText.assign(m_dateText);
    return true;
}

} // namespace mVespra

namespace mVespra {

namespace {

std::uint32_t HashOf(std::string_view text) {
    // FNV-1a: extensions are a few bytes.
    std::uint32_t h = 2166136261u;
    for (const char c : text) {
        // Without the cast, a byte above 127 would be sign-extended where char is signed and would
        // change the hash.
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return h;
}

} // namespace

// The slot count must be a power of two, since probing masks with size - 1; growth doubles it and
// so keeps this true.
FileRows::FileRows() : m_separator(platform::DecimalSeparator()), m_extensionSlots(64, 0) {}

void FileRows::Reserve(std::size_t rows) {
    m_values.reserve(m_values.size() + rows);
    m_names.Reserve(rows);
}

std::uint32_t FileRows::ExtensionId(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // "a.tar.gz" gives "gz", "a." gives an empty text, and a name without a dot is its own key.
    const std::string_view raw = dot == std::string_view::npos ? name : name.substr(dot + 1);
    RecentExtension* recent = nullptr;
    std::uint64_t bytes = 0;
    if (raw.size() <= sizeof bytes) {
        // Short texts are padded with zero bytes, so the length has to be compared too. The
        // starting length SIZE_MAX keeps an unused entry from matching the empty extension.
        std::memcpy(&bytes, raw.data(), raw.size());
        recent = &m_recentExtensions[((bytes * 0x9E3779B97F4A7C15u) >> 56 ^ raw.size()) %
                                     m_recentExtensions.size()];
        if (recent->length == raw.size() && recent->bytes == bytes) {
            return recent->id;
        }
    }
    const std::uint32_t id = KnownExtensionId(name, raw);
    if (recent != nullptr) {
        *recent = {bytes, raw.size(), id};
    }
    return id;
}

// Looks the raw bytes up by linear probing and adds them under the next id when a free slot is
// reached. Matching is by exact bytes, so "txt" and "TXT" get separate ids.
std::uint32_t FileRows::KnownExtensionId(std::string_view name, std::string_view raw) {
    const std::size_t mask = m_extensionSlots.size() - 1;
    std::size_t i = HashOf(raw) & mask;
    while (const std::uint32_t slot = m_extensionSlots[i]) {
        if (m_rawExtensions[slot - 1] == raw) {
            return slot - 1;
        }
        i = (i + 1) & mask;
    }
    const auto id = static_cast<std::uint32_t>(m_rawExtensions.size());
    m_rawExtensions.emplace_back(raw);
    std::string text;
    AssignFileExt(text, name);
    m_extensions.push_back(std::move(text));
    m_extensionSlots[i] = id + 1;
    // Growing at 70 percent full leaves free slots, without which the search loop would not end
    // for an unknown text. With 64 slots the 45th extension triggers it, as 450 exceeds 448.
    if (m_rawExtensions.size() * 10 > m_extensionSlots.size() * 7) {
        std::vector<std::uint32_t> slots(m_extensionSlots.size() * 2, 0);
        for (std::uint32_t e = 0; e < m_rawExtensions.size(); ++e) {
            // Positions depend on the mask, so each id is placed anew. The texts are known to be
            // distinct and need no comparing.
            std::size_t j = HashOf(m_rawExtensions[e]) & (slots.size() - 1);
            while (slots[j] != 0) {
                j = (j + 1) & (slots.size() - 1);
            }
            slots[j] = e + 1;
        }
        m_extensionSlots.swap(slots);
    }
    return id;
}

std::uint32_t FileRows::Add(std::string_view path, platform::FileStatus status) {
    const std::size_t separator = path.rfind(platform::kPathSeparator);
    const std::size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
    BeginFolder(path.substr(0, nameStart));
    return AddFile(path.substr(nameStart), status);
}

void FileRows::BeginFolder(std::string_view folder) {
    // The files of one folder come one after another: its text is kept once for all of them.
    if (m_folders.Count() == 0 || m_lastFolder != folder) {
        m_folders.Add(folder);
        m_lastFolder = m_folders.Item(m_folders.Count());
    }
}

// A folder must have been begun before, or Count() - 1 would wrap around. Names and values grow
// together, which lets one row number index both.
std::uint32_t FileRows::AddFile(std::string_view name, platform::FileStatus status) {
    const auto row = static_cast<std::uint32_t>(m_values.size());
    m_names.Add(name);
    m_values.push_back(
        {static_cast<std::uint32_t>(m_folders.Count() - 1), ExtensionId(name), 0, 0});
    SetStatus(row, status);
    if (status.size == platform::FileStatus::kNotRead) {
        m_notRead.push_back(row);
    }
    return row;
}

// Can run again for the same row: each branch either writes the inline value and drops an older
// side entry, or writes the marker and the side entry, so Size and LocalTime find exactly one
// answer.
void FileRows::SetStatus(std::uint32_t row, platform::FileStatus status) {
    std::int64_t size = status.size;
    std::int64_t local = platform::DateTexts::kNoTime;
    if (status.Known()) {
        local = m_dates.Local(status.mtime);
    } else if (size != platform::FileStatus::kNotRead) {
        size = platform::FileStatus::kGone;
    }
    Values& values = m_values[row];
    // kOutside itself is the marker, so 4294967294 is the largest size kept inline; 4294967295 and
    // negative sizes go to the map.
    if (size >= 0 && size < kOutside) {
        values.size = static_cast<std::uint32_t>(size);
        if (!m_outsideSizes.empty()) {
            m_outsideSizes.erase(row);
        }
    } else {
        values.size = kOutside;
        m_outsideSizes.insert_or_assign(row, size);
    }
    // The base is set once and must then stay, because the stored offsets count from it. With a
    // base of 1000, a time of 4600 is stored as 3600.
    if (local != platform::DateTexts::kNoTime && !m_haveBase) {
        m_base = local;
        m_haveBase = true;
    }
    // Far from the first time (or none): beside. Far enough to overflow counts as far.
    std::int64_t offset = 0;
    // The tests run left to right, so kNoTime is never subtracted. The lower bound is strict
    // because INT32_MIN is the marker.
    const bool near = local != platform::DateTexts::kNoTime &&
                      !__builtin_sub_overflow(local, m_base, &offset) && offset > kOutsideTime &&
                      offset <= INT32_MAX;
    if (near) {
        values.local = static_cast<std::int32_t>(offset);
        if (!m_outsideTimes.empty()) {
            m_outsideTimes.erase(row);
        }
    } else {
        values.local = kOutsideTime;
        m_outsideTimes.insert_or_assign(row, local);
    }
}

void FileRows::AppendSizeTextOf(std::int64_t size, std::string& out) const {
    if (size < 0) {
        return;
    }
    // 1023 is written as whole bytes, while 1536 becomes 1.5 before AppendFixed writes it. Larger
    // sizes stay in KB too.
    if (size < 1024) {
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, size).ptr);
        out += "字节";
        return;
    }
    platform::AppendFixed(out, static_cast<double>(static_cast<std::uint64_t>(size)) / 1024.0,
                          m_separator);
    out += "KB";
}

void FileRows::AppendSizeText(std::uint32_t row, std::string& out) const {
    AppendSizeTextOf(Size(row), out);
}

void FileRows::AppendDateTextOf(std::int64_t local, std::string& out) const {
    m_dates.AppendText(local, out);
}

void FileRows::AppendDateText(std::uint32_t row, std::string& out) const {
    m_dates.AppendText(LocalTime(row), out);
}

// An estimate: it counts reserved capacity rather than used length, and a flat 32 bytes for each
// side entry.
std::size_t FileRows::MemoryBytes() const {
    std::size_t bytes = m_names.MemoryBytes() + m_folders.MemoryBytes() +
                        m_values.capacity() * sizeof(Values) + m_extensionSlots.capacity() * 4 +
                        (m_outsideSizes.size() + m_outsideTimes.size()) * 32;
    for (std::size_t e = 0; e < m_extensions.size(); ++e) {
        bytes +=
            2 * sizeof(std::string) + m_extensions[e].capacity() + m_rawExtensions[e].capacity();
    }
    return bytes;
}

} // namespace mVespra
