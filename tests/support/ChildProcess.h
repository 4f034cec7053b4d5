#pragma once

// Runs this test program again as a child, with its own environment, limits and user, for the
// tests whose fault ends or holds the process: an abort, a hang, an exit from inside a handler.
// The child runs one test of its own choosing: it inherits none of the test runner's variables
// (GTEST_*: the shard it is in, where to write its report), and a child that runs as another
// user runs from a copy of the program in a folder that user can enter.
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct ChildOptions {
    std::vector<std::string> args;                        // after the program's own name
    std::vector<std::pair<std::string, std::string>> env; // set over the parent's, less GTEST_*
    std::vector<std::pair<int, rlim_t>> limits;           // setrlimit, soft and hard
    uid_t uid = 0;                                        // 0: stay as we are
    gid_t gid = 0;                                        // with no supplementary groups
};

// Why no child can run as this user here, or an empty text when one can: the user id cannot be
// taken (not root, or a user namespace that maps no such id), or no folder this user can enter
// and execute in could hold the program. A test skips with it.
std::string WhyNoChildAs(uid_t uid, gid_t gid);
// Why this process cannot become this user here (in a child of a fork), or an empty text.
std::string WhyNoUser(uid_t uid, gid_t gid);

struct ChildEnd {
    bool hung = false;   // still running at the bound: killed
    bool exited = false; // ended by exit(), with code
    int code = -1;
    int signal = 0; // the signal that ended it
    std::chrono::steady_clock::duration took{};
    std::string output; // what it wrote to its standard output
    std::string Describe() const;
};

class Child {
public:
    explicit Child(const ChildOptions& options);
    ~Child(); // a child still running is killed
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of its standard output, without the newline; false when none came in time.
    bool ReadLine(std::string& line, std::chrono::milliseconds within);
    // Waits for it to end, killing it at the bound.
    ChildEnd Wait(std::chrono::milliseconds within);
    pid_t Pid() const { return m_pid; }

private:
    void Drain(std::chrono::milliseconds within);

    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
    std::string m_all;
    std::chrono::steady_clock::time_point m_started;
};

// The whole run of a child.
ChildEnd RunChild(const ChildOptions& options, std::chrono::milliseconds within);

// A virtual X server of its own, on a free display, for tests of the real window system; it is
// stopped with the object. Display() is empty when none could be started.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace testsupport
