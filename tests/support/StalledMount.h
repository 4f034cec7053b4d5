#pragma once

// A user-space file system mounted for one test, whose folder held (such as "/slow") does not
// answer its open until Release(): a reader that opens it waits in the kernel, as on a network
// mount that stops answering. It holds /slow (with /slow/inside) and /fast (with /fast/one); given
// a delay, also /tree, a small tree of folders and files whose folders answer their open and
// listing only after that delay, as a slow network mount does (its files named gone.txt are
// listed but have no status, as files removed since their folder was listed), and /wide, 400
// empty folders (w000 to w399) that answer their listing after the delay, and /many, 10,000 empty
// folders (m00000 to m09999) that answer at once. Gone with the object:
// released, unmounted and its folder removed.
#include <sys/types.h>

#include <string>

namespace testsupport {

class StalledMount {
public:
    explicit StalledMount(const std::string& held, int treeDelayMs = -1);
    ~StalledMount();
    StalledMount(const StalledMount&) = delete;
    StalledMount& operator=(const StalledMount&) = delete;

    // False where no such file system can be mounted (no FUSE, not allowed): the test skips.
    bool Mounted() const { return m_mounted; }
    // The mount point, without a trailing separator.
    const std::string& Path() const { return m_path; }
    void Release();

private:
    std::string m_path;
    pid_t m_server = -1;
    bool m_mounted = false;
};

} // namespace testsupport
