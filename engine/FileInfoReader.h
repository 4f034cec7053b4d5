#pragma once

#include "FileInfo.h"
#include "PathCollection.h"

#include <cstddef>
#include <memory>

namespace mVespra {

// Gives the FileInfo of every path of a collection, in the collection's order, with the same
// texts as GetFileInfo. A file's status is read relative to its folder's descriptor (the walkers
// put the files of one folder together), which spares the kernel a path lookup per file. Where
// io_uring is available, the folder opens and file status requests of a window of paths ahead
// are in flight together, so a cold disk or a network file system answers many at once and a
// warm cache takes one system call per batch; elsewhere the same requests run one at a time.
// A file gone or unreadable since the walk still gives its name, folder and extension, with an
// empty size and date.
class FileInfoReader {
public:
    enum class Mode {
        Automatic,  // io_uring when it can be set up, unless VESPRA_NO_IO_URING is set
        Synchronous // one request at a time
    };

    explicit FileInfoReader(const PathCollection& files, Mode mode = Mode::Automatic);
    ~FileInfoReader();
    FileInfoReader(const FileInfoReader&) = delete;
    FileInfoReader& operator=(const FileInfoReader&) = delete;

    // Fills info with the next path's texts (reusing its buffers); false after the last path.
    // Throws std::system_error only when the system fails the reading itself.
    bool Next(FileInfo& info);
    // Whether the requests go through io_uring.
    bool Batched() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace mVespra
