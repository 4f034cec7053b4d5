#include "engine/rows/FileInfoReader.h"

#include "engine/fs/FileSystem.h"
#include "engine/fs/PathSeparator.h"
#include "engine/text/LocaleFormat.h"

#include <string_view>

namespace mVespra {

bool FileInfoReader::Next(FileInfo& info) {
    if (m_next > m_files.Count()) {
        return false;
    }
    const std::string_view path = m_files.Item(m_next);
    platform::FileStatus status;
    if (m_statuses != nullptr && m_next <= m_statuses->size()) {
        status = (*m_statuses)[m_next - 1];
    }
    if (status.size == platform::FileStatus::kNotRead) {
        status = platform::StatusOf(std::string(path));
    }
    ++m_next;

    const std::size_t separator = path.rfind(platform::kPathSeparator);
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
    if (!m_haveDate || status.mtime != m_dateSeconds) {
        m_dateText = platform::FormatDefaultDateTime(status.mtime);
        m_dateSeconds = status.mtime;
        m_haveDate = true;
    }
    info.DateText.assign(m_dateText);
    return true;
}

} // namespace mVespra
