#include "ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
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

// What the test runner tells the program it runs, which a child must not take for itself: the
// shard to run (a child's one test would mostly fall in another shard, and it would run none),
// where to write the report and the shard's status (the parent's files), a filter.
bool MeantForTheRunner(const std::string& name) {
    static const char* const kNames[] = {"TESTBRIDGE_TEST_ONLY",   "XML_OUTPUT_FILE",
                                         "TEST_SHARD_STATUS_FILE", "TEST_PREMATURE_EXIT_FILE",
                                         "TEST_TOTAL_SHARDS",      "TEST_SHARD_INDEX"};
    if (name.rfind("GTEST_", 0) == 0) {
        return true;
    }
    for (const char* runner : kNames) {
        if (name == runner) {
            return true;
        }
    }
    return false;
}

// The environment of the child as execve takes it: the parent's, less the runner's variables,
// with the given values over it.
std::vector<std::string> ChildEnvironment(const ChildOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = MeantForTheRunner(name);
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

// Leaves root for the user, with no supplementary group of root's. Only calls that are safe
// after fork in a program with threads.
bool TakeUser(uid_t uid, gid_t gid) {
    return setgroups(0, nullptr) == 0 && (gid == 0 || setgid(gid) == 0) && setuid(uid) == 0;
}

// Why the user cannot execute program (or, for none, be taken at all), or an empty text: asked of
// a child that takes the user.
std::string WhyNotRunnable(const std::string& program, uid_t uid, gid_t gid) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return "pipe failed";
    }
    const pid_t child = fork();
    if (child == 0) {
        int answer[2] = {0, 0}; // the step that failed (1 the user, 2 the program) and its errno
        if (!TakeUser(uid, gid)) {
            answer[0] = 1;
            answer[1] = errno;
        } else if (!program.empty() && access(program.c_str(), X_OK) != 0) {
            answer[0] = 2;
            answer[1] = errno;
        }
        const ssize_t written = write(fds[1], answer, sizeof answer);
        _exit(written == static_cast<ssize_t>(sizeof answer) ? 0 : 1);
    }
    close(fds[1]);
    int answer[2] = {0, 0};
    const ssize_t n = child > 0 ? read(fds[0], answer, sizeof answer) : -1;
    close(fds[0]);
    if (child > 0) {
        waitpid(child, nullptr, 0);
    }
    if (n != static_cast<ssize_t>(sizeof answer)) {
        return "no child could be started to try the user";
    }
    const std::string user = "user " + std::to_string(uid);
    if (answer[0] == 1) {
        return "the " + user + " cannot be taken here: " + std::strerror(answer[1]);
    }
    if (answer[0] == 2) {
        return "the " + user + " cannot execute " + program + ": " + std::strerror(answer[1]);
    }
    return {};
}

// A copy of the test program that other users can execute, for a program that lies where they
// may not enter (a checkout under /root, mode 700): in a folder of its own, open to all to read
// and search, under the first temporary folder in which the user can execute it. It is removed
// when the process that made it ends (not by a forked child of it).
class ProgramCopy {
public:
    static ProgramCopy& Instance() {
        static ProgramCopy copy;
        return copy;
    }

    // The copy's path, or an empty text with the reason in why.
    std::string For(uid_t uid, gid_t gid, std::string& why) {
        const std::lock_guard<std::mutex> held(m_lock);
        if (!m_path.empty()) {
            why = WhyNotRunnable(m_path, uid, gid);
            return why.empty() ? m_path : std::string();
        }
        std::vector<std::string> bases;
        if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && *tmpdir != '\0') {
            bases.emplace_back(tmpdir);
        }
        bases.insert(bases.end(), {"/tmp", "/var/tmp"});
        std::string reasons;
        for (const std::string& base : bases) {
            std::string folder = base + "/vespra-child-XXXXXX";
            std::error_code error;
            if (mkdtemp(folder.data()) == nullptr) {
                reasons += "; " + base + ": " + std::strerror(errno);
                continue;
            }
            const std::string path =
                folder + "/" + std::filesystem::path(SelfPath()).filename().string();
            namespace fs = std::filesystem;
            fs::permissions(folder, fs::perms(0755), error);
            if (!error) {
                fs::copy_file(SelfPath(), path, error);
            }
            if (!error) {
                fs::permissions(path, fs::perms(0755), error);
            }
            std::string whyNot = error ? error.message() : WhyNotRunnable(path, uid, gid);
            if (whyNot.empty()) {
                m_folder = folder;
                m_path = path;
                m_owner = getpid();
                return m_path;
            }
            fs::remove_all(folder, error);
            reasons += "; " + whyNot;
            if (whyNot.find("cannot be taken") != std::string::npos) {
                break; // no folder helps
            }
        }
        why = "no copy of the test program can be run by user " + std::to_string(uid) + reasons;
        return {};
    }

    ~ProgramCopy() {
        if (!m_folder.empty() && getpid() == m_owner) {
            std::error_code error;
            std::filesystem::remove_all(m_folder, error);
        }
    }

private:
    ProgramCopy() = default;
    std::mutex m_lock;
    std::string m_folder;
    std::string m_path;
    pid_t m_owner = -1;
};

} // namespace

std::string WhyNoChildAs(uid_t uid, gid_t gid) {
    std::string why;
    ProgramCopy::Instance().For(uid, gid, why);
    return why;
}

std::string WhyNoUser(uid_t uid, gid_t gid) {
    return WhyNotRunnable(std::string(), uid, gid);
}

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
    std::string program = SelfPath();
    if (options.uid != 0) {
        std::string why;
        program = ProgramCopy::Instance().For(options.uid, options.gid, why);
        if (program.empty()) {
            throw std::runtime_error(why);
        }
    }
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env = ChildEnvironment(options);
    std::vector<char*> argp = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    int pipeFds[2];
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
        for (const auto& [resource, value] : options.limits) {
            const rlimit limit{value, value};
            if (setrlimit(resource, &limit) != 0) {
                _exit(125);
            }
        }
        if (options.uid != 0) {
            // Its working folder may be closed to the user (a build folder under /root).
            if (!TakeUser(options.uid, options.gid) || chdir("/") != 0) {
                _exit(125);
            }
        } else if (options.gid != 0 && setgid(options.gid) != 0) {
            _exit(125);
        }
        execve(argp[0], argp.data(), envp.data());
        _exit(126);
    }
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
