#include "engine/rows/FileRows.h"

#include "engine/fs/FileSystem.h"
#include "engine/fs/PathSeparator.h"
#include "engine/text/LocaleFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace mVespra {

namespace {

// The bytes of a short extension as one number, zero-padded; the length tells "a" from "a\0".
std::uint64_t Packed(std::string_view raw) {
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, raw.data(), std::min(raw.size(), sizeof bytes));
    return bytes;
}

std::uint64_t HashOfRaw(std::uint64_t packed, std::size_t length) {
    return packed ^ length << 58;
}

} // namespace

FileRows::FileRows() : m_separator(platform::DecimalSeparator()) {}

void FileRows::Reserve(std::size_t rows) {
    m_values.reserve(m_values.size() + rows);
    m_names.Reserve(rows);
}

std::uint32_t FileRows::ExtensionId(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    const std::string_view raw = dot == std::string_view::npos ? name : name.substr(dot + 1);
    const std::uint64_t packed = Packed(raw);
    const auto same = [&](std::uint32_t id) {
        const RawExtension& e = m_rawExtensions[id];
        return e.packed == packed && e.bytes.size() == raw.size() &&
               (raw.size() <= sizeof packed || e.bytes == raw);
    };
    // Files of one folder often share their type.
    if (m_lastExtension != base::HashIndex::kNone && same(m_lastExtension)) {
        return m_lastExtension;
    }
    const base::HashIndex::Probe probe = m_extensionIds.Find(HashOfRaw(packed, raw.size()), same);
    if (probe.id != base::HashIndex::kNone) {
        return m_lastExtension = probe.id;
    }
    const auto id = static_cast<std::uint32_t>(m_rawExtensions.size());
    m_rawExtensions.push_back({packed, std::string(raw)});
    std::string text;
    AssignFileExt(text, name);
    m_extensions.push_back(std::move(text));
    m_extensionIds.Insert(probe, id, [this](std::uint32_t e) {
        return HashOfRaw(m_rawExtensions[e].packed, m_rawExtensions[e].bytes.size());
    });
    return m_lastExtension = id;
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

void FileRows::SetStatus(std::uint32_t row, platform::FileStatus status) {
    std::int64_t size = status.size;
    std::int64_t local = platform::DateTexts::kNoTime;
    if (status.Known()) {
        local = m_dates.Local(status.mtime);
    } else if (size != platform::FileStatus::kNotRead) {
        size = platform::FileStatus::kGone;
    }
    Values& values = m_values[row];
    if (size >= 0 && size < kOutside) {
        values.size = static_cast<std::uint32_t>(size);
        if (!m_outsideSizes.empty()) {
            m_outsideSizes.erase(row);
        }
    } else {
        values.size = kOutside;
        m_outsideSizes.insert_or_assign(row, size);
    }
    if (local != platform::DateTexts::kNoTime && !m_haveBase) {
        m_base = local;
        m_haveBase = true;
    }
    // Far from the first time (or none): beside. Far enough to overflow counts as far.
    std::int64_t offset = 0;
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

std::int64_t FileRows::SizeTextKey(std::int64_t size) {
    if (size < 1024) {
        return size;
    }
    // The hundredths the text rounds to, as AppendFixed rounds them, below every byte size.
    const double hundredths =
        std::round(static_cast<double>(static_cast<std::uint64_t>(size)) / 1024.0 * 100.0);
    // Below -2, the sizes of no text.
    return hundredths < 9.0e18 ? -static_cast<std::int64_t>(hundredths) - 16 : size;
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

std::size_t FileRows::MemoryBytes() const {
    std::size_t bytes = m_names.MemoryBytes() + m_folders.MemoryBytes() +
                        m_values.capacity() * sizeof(Values) + m_extensionIds.MemoryBytes() +
                        (m_outsideSizes.size() + m_outsideTimes.size()) * 32;
    for (std::size_t e = 0; e < m_extensions.size(); ++e) {
        bytes += sizeof(RawExtension) + sizeof(std::string) + m_extensions[e].capacity() +
                 m_rawExtensions[e].bytes.capacity();
    }
    return bytes;
}

} // namespace mVespra
