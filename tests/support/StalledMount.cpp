/*
 * Runs the stalling file system as a child process and ties its mount to the object's life. The
 * constructor makes a mount point, forks the server and polls the mount table until the mount
 * appears, the server ends or five seconds pass. Release() signals the server, and the destructor
 * releases, stops and reaps it before clearing the mount point. Where VESPRA_STALLFS is not
 * defined, nothing is started and the object stays unmounted.
 */
#include "StalledMount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace testsupport {

namespace {

bool IsMountPoint(const std::string& path) {
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    // The spaces make it match a whole field: "/tmp/a" is not found in a line for "/tmp/ab".
    const std::string field = " " + path + " ";
    while (std::getline(table, line)) {
        if (line.find(field) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

StalledMount::StalledMount(const std::string& held, int treeDelayMs) {
#if defined(VESPRA_STALLFS)
    std::string pattern = (std::filesystem::temp_directory_path() / "vespra-mount-XXXXXX").string();
    // The device is checked first, so no folder is made where FUSE cannot be used. m_path is still
    // empty on this return, which leaves the destructor nothing to do.
    if (access("/dev/fuse", R_OK | W_OK) != 0 || mkdtemp(pattern.data()) == nullptr) {
        return;
    }
    m_path = pattern;
    // Made before the fork: the child of a process with threads only calls what is safe there.
    const std::string delay = std::to_string(treeDelayMs);
    m_server = fork();
    if (m_server == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        // A negative delay puts the null pointer in the delay's place, ending the argument list
        // there, so the server gets two arguments instead of three.
        execl(VESPRA_STALLFS, VESPRA_STALLFS, m_path.c_str(), held.c_str(),
              treeDelayMs < 0 ? static_cast<char*>(nullptr) : delay.c_str(),
              static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stream buffers copied
        // from the parent.
        _exit(126);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m_server > 0 && !m_mounted && std::chrono::steady_clock::now() < until) {
        m_mounted = IsMountPoint(m_path);
        if (!m_mounted) {
            // This call has reaped the server, so its id may be reused: -1 ends the loop and keeps
            // Release() and the destructor from signalling it.
            if (waitpid(m_server, nullptr, WNOHANG) == m_server) {
                m_server = -1; // it could not mount
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
#else
    (void)held;
    (void)treeDelayMs;
#endif
}

void StalledMount::Release() {
    if (m_server > 0) {
        kill(m_server, SIGUSR1);
    }
}

StalledMount::~StalledMount() {
    if (m_server > 0) {
        Release();
        // It unmounts itself on SIGTERM once every waiting open has been answered.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(m_server, SIGTERM);
        waitpid(m_server, nullptr, 0);
    }
    if (!m_path.empty()) {
        // A mount can outlive its server, and rmdir fails on a mount point. MNT_DETACH takes it
        // out of the tree even while something still has it open.
        if (IsMountPoint(m_path)) {
            umount2(m_path.c_str(), MNT_DETACH);
        }
        rmdir(m_path.c_str());
    }
}

} // namespace testsupport
