/*
 * Starts the running test program again as a child process, collects its standard output and
 * reports how it ended; it can also start an Xvfb display server. The Child constructor forks and
 * executes, and ReadLine and Wait both take output through Drain, which sets m_out to -1 once the
 * pipe is finished. Wait reaps the child and sets m_pid to -1, which tells the destructor that
 * there is nothing left to kill. RunChild joins these steps for callers that need just the result.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

std::string SelfPath() {
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        throw std::runtime_error("cannot find the test program");
    }
    return std::string(path, static_cast<std::size_t>(n));
}

// The environment of the child as execve takes it: the parent's, with the given values over it.
std::vector<std::string> ChildEnvironment(const ChildOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // An entry without = gives npos, and the whole entry is then the name. With A=1 in the
        // parent and A set to 2 in the options, the old entry is left out and A=2 is added once
        // below.
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [key, value] : options.env) {
            replaced = replaced || key == name;
        }
        if (!replaced) {
            env.push_back(entry);
        }
    }
    for (const auto& [key, value] : options.env) {
        env.push_back(key + "=" + value);
    }
    return env;
}

// The pointers lead into the given strings, so texts must stay alive and unchanged until execve.
// The closing null marks the end of the array for execve.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

std::string ChildEnd::Describe() const {
    // This has to come first, because Wait fills in exited, code and signal only for a child that
    // was not hung.
    if (hung) {
        return "hung (killed at the bound)";
    }
    if (exited) {
        return "exited with " + std::to_string(code);
    }
    return std::string("ended by signal ") + strsignal(signal);
}

Child::Child(const ChildOptions& options) : m_started(Clock::now()) {
    // Everything that allocates memory is done before the fork: another thread may hold the
    // allocator's lock at that moment, and the child would then wait for it forever.
    std::vector<std::string> argv{SelfPath()};
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env = ChildEnvironment(options);
    std::vector<char*> argp = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    int pipeFds[2];
    // Close-on-exec keeps these descriptors out of other programs started meanwhile. A stray copy
    // of the write end would hold back the end of file that Wait reads up to.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    m_pid = fork();
    if (m_pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (m_pid == 0) {
        // Only calls that are safe after fork in a program with threads.
        dup2(pipeFds[1], STDOUT_FILENO);
        // Limits are set while the process still has its first user, since raising a hard limit
        // needs privilege. Failed setup ends with code 125 and a failed execve with 126.
        for (const auto& [resource, value] : options.limits) {
            const rlimit limit{value, value};
            if (setrlimit(resource, &limit) != 0) {
                _exit(125);
            }
        }
        // The group goes before the user, because after giving up root the process may no longer
        // change its group. Zero leaves the id as it is.
        if (options.gid != 0 && setgid(options.gid) != 0) {
            _exit(125);
        }
        if (options.uid != 0 && setuid(options.uid) != 0) {
            _exit(125);
        }
        execve(argp[0], argp.data(), envp.data());
        _exit(126);
    }
    // The parent must drop its own write end, or reading would never reach end of file.
    close(pipeFds[1]);
    m_out = pipeFds[0];
}

Child::~Child() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) {
        close(m_out);
    }
}

// Makes at most one read of up to 4096 bytes. A timeout changes nothing, while end of file or a
// read error closes the pipe. Text goes to m_buffer, which ReadLine uses up, and to m_all, which
// keeps the full output for Wait.
void Child::Drain(std::chrono::milliseconds within) {
    pollfd fd{m_out, POLLIN, 0};
    if (m_out < 0 || poll(&fd, 1, static_cast<int>(within.count())) <= 0) {
        return;
    }
    char chunk[4096];
    const ssize_t n = read(m_out, chunk, sizeof chunk);
    if (n <= 0) {
        close(m_out);
        m_out = -1;
        return;
    }
    m_buffer.append(chunk, static_cast<std::size_t>(n));
    m_all.append(chunk, static_cast<std::size_t>(n));
}

bool Child::ReadLine(std::string& line, std::chrono::milliseconds within) {
    const auto until = Clock::now() + within;
    for (;;) {
        // The buffer is searched before the clock is checked, so a line already received is
        // returned even with no time left. From "ab\ncd" the caller gets ab, and cd waits for its
        // newline.
        const std::size_t newline = m_buffer.find('\n');
        if (newline != std::string::npos) {
            line = m_buffer.substr(0, newline);
            m_buffer.erase(0, newline + 1);
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0 || m_out < 0) {
            return false;
        }
        Drain(left);
    }
}

ChildEnd Child::Wait(std::chrono::milliseconds within) {
    ChildEnd end;
    const auto until = Clock::now() + within;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            break;
        }
        if (Clock::now() >= until) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            end.hung = true;
            break;
        }
        // Reading while waiting keeps the child from blocking on a full pipe and so never ending.
        if (m_out >= 0) {
            Drain(std::chrono::milliseconds(2));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    end.took = Clock::now() - m_started;
    // Once reaped, the number may be given to another process, so the destructor must not signal
    // it.
    m_pid = -1;
    while (m_out >= 0) {
        Drain(std::chrono::milliseconds(100));
    }
    if (!end.hung) {
        end.exited = WIFEXITED(status);
        // Exit code 3 gives exited true, code 3 and signal 0; death by SIGKILL gives exited false,
        // code -1 and signal 9.
        end.code = end.exited ? WEXITSTATUS(status) : -1;
        end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    end.output = m_all;
    return end;
}

ChildEnd RunChild(const ChildOptions& options, std::chrono::milliseconds within) {
    Child child(options);
    return child.Wait(within);
}

// m_display is set only after a full line has arrived from the server, so the early returns and
// the timeout leave it untouched.
XServer::XServer() {
    if (access("/usr/bin/Xvfb", X_OK) != 0) {
        return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    m_pid = fork();
    if (m_pid == 0) {
        dup2(fds[1], 3);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        // It writes the number of the display it took to descriptor 3 once it is ready.
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24",
              "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(126);
    }
    // With this end closed, a server that exits early shows up as end of file instead of using up
    // the ten seconds.
    close(fds[1]);
    if (m_pid < 0) {
        close(fds[0]);
        return;
    }
    std::string number;
    pollfd fd{fds[0], POLLIN, 0};
    const auto until = Clock::now() + std::chrono::seconds(10);
    // The number may arrive in pieces, so reading goes on until the newline; "99\n" becomes ":99".
    while (number.find('\n') == std::string::npos && Clock::now() < until) {
        if (poll(&fd, 1, 100) > 0) {
            char chunk[16];
            const ssize_t n = read(fds[0], chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            number.append(chunk, static_cast<std::size_t>(n));
        }
    }
    close(fds[0]);
    if (number.find('\n') != std::string::npos) {
        m_display = ":" + number.substr(0, number.find('\n'));
    }
}

XServer::~XServer() {
    if (m_pid > 0) {
        // Unlike SIGKILL, SIGTERM lets the server remove its socket and lock file before it ends.
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

} // namespace testsupport
