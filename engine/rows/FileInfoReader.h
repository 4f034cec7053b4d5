#pragma once

#include "engine/FileInfo.h"
#include "engine/PathCollection.h"
#include "engine/mVespra.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace mVespra {

// Gives the FileInfo of every path of a collection, in the collection's order, with the same
// texts as GetFileInfo. The status of each file is the one the reader threads read while they
// read its folder, where statuses holds it; a file whose status was not read is asked by path.
// A file gone or unreadable still gives its name, folder and extension, with an empty size and
// date.
class FileInfoReader {
public:
    explicit FileInfoReader(const PathCollection& files, const FileStatuses* statuses = nullptr)
        : m_files(files), m_statuses(statuses) {}

    // Fills info with the next path's texts (reusing its buffers); false after the last path.
    bool Next(FileInfo& info);

private:
    const PathCollection& m_files;
    const FileStatuses* m_statuses;
    std::size_t m_next = 1;
    // Files of one folder often share their second; its text is made once.
    bool m_haveDate = false;
    std::int64_t m_dateSeconds = 0;
    std::string m_dateText;
};

} // namespace mVespra
