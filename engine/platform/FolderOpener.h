#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Opens folder after folder by path, each relative to the folders it opened last. A subfolder
// search lists the folders it gathered in the order of the walk, so the next one is nearly
// always a child or a sibling of the last: one lookup relative to a held ancestor, where its
// whole path would cost one lookup per component (thousands, in a deep tree). Each component is
// looked up as the kernel looks up the whole path (links followed, ".." from where it leads), so
// the folder opened is the one the path names.
class FolderOpener {
public:
    FolderOpener() = default;
    ~FolderOpener();
    FolderOpener(const FolderOpener&) = delete;
    FolderOpener& operator=(const FolderOpener&) = delete;

    // A new descriptor of the folder, which the caller closes; -1 with errno set.
    int Open(std::string_view folder);

private:
    struct Held {
        std::size_t end; // m_path[0, end) names this folder
        int fd;
    };
    struct Component {
        std::size_t begin;
        std::size_t end;
    };
    bool Hold(std::size_t end, int fd);
    int Copy(int fd);            // the caller's own descriptor of a held folder
    void Drop(std::size_t keep); // closes the held folders from index keep on

    std::string m_path;            // the folder opened last
    std::vector<Held> m_held;      // folders on m_path, shallowest first
    std::vector<Component> m_rest; // scratch: the components still to open
    std::string m_name;            // scratch: one component as a C string
};

} // namespace platform
