// Searches inside a control group with a memory limit, each in a child process moved into a group
// of its own: a search that would pass the limit fails with the message of a failed allocation,
// as under ulimit -v, and the kernel never kills the program; one with room lists every file.

#include "support_search.h"

#include "ChildProcess.h"
#include "TestSupport.h"

#include "toolkit/StatusBar.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

using namespace searchtest;
using namespace std::chrono_literals;

namespace {

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string ReadAll(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// The child: once it is in its group (VESPRA_GROUP names it in /proc/self/cgroup), shows the
// window, says "ready" and waits for the file VESPRA_GO; then searches VESPRA_TREE for "*.*",
// with subfolders when VESPRA_SUBFOLDERS is set, answering any message box, and says "listed",
// "told <text>" or "wrong <status text>", then closes the window as the window system does.
TEST(DISABLED_MemoryChild, Search) {
    const char* root = std::getenv("VESPRA_TREE");
    const char* group = std::getenv("VESPRA_GROUP");
    const char* go = std::getenv("VESPRA_GO");
    const char* files = std::getenv("VESPRA_FILES");
    ASSERT_TRUE(root != nullptr && group != nullptr && go != nullptr && files != nullptr);
    const bool subfolders = std::getenv("VESPRA_SUBFOLDERS") != nullptr;
    for (int i = 0; ReadAll("/proc/self/cgroup").find(group) == std::string::npos; ++i) {
        ASSERT_LT(i, 1000) << "never moved into " << group;
        std::this_thread::sleep_for(10ms);
    }
    TestWindow window;
    window->show();
    QApplication::processEvents();
    Say("ready");
    for (int i = 0; !Exists(go); ++i) {
        ASSERT_LT(i, 6000) << "never told to search";
        std::this_thread::sleep_for(10ms);
    }
    MessageBoxAnswerer boxes;
    const QString& told = boxes.told;
    RunSearch(*window, QString::fromUtf8(root), QStringLiteral("*.*"), subfolders);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->cmdFind->isEnabled(); }, 120000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 5000));
    const QString summary = QString::fromLatin1(files) + QStringLiteral("个文件被找到，");
    if (window->sbarMain->PanelText().startsWith(summary)) {
        Say("listed");
    } else if (!told.isEmpty()) {
        Say("told " + told.toStdString());
    } else {
        Say("wrong " + window->sbarMain->PanelText().toStdString());
    }
    QWindowSystemInterface::handleCloseEvent(window->windowHandle());
    std::_Exit(QApplication::exec());
}

// A memory group of its own for a child, below this process's group on cgroup v1, below the
// root on v2 (whose inner groups may not hold processes and groups at once); removed with the
// object. Why() says why none could be made.
class MemoryGroup {
public:
    MemoryGroup() {
        if (::geteuid() != 0) {
            m_why = "making a control group needs root";
            return;
        }
        const std::string name = "vespra-test-" + std::to_string(::getpid());
        std::string v1Path;
        std::istringstream groups(ReadAll("/proc/self/cgroup"));
        for (std::string line; std::getline(groups, line);) {
            const std::size_t first = line.find(':');
            const std::size_t second = line.find(':', first + 1);
            if (second != std::string::npos &&
                ("," + line.substr(first + 1, second - first - 1) + ",").find(",memory,") !=
                    std::string::npos) {
                v1Path = line.substr(second + 1);
            }
        }
        if (!v1Path.empty() && Exists("/sys/fs/cgroup/memory/memory.limit_in_bytes")) {
            m_v2 = false;
            m_dir = "/sys/fs/cgroup/memory" + (v1Path == "/" ? std::string() : v1Path) + "/" + name;
        } else if (ReadAll("/sys/fs/cgroup/cgroup.subtree_control").find("memory") !=
                   std::string::npos) {
            m_v2 = true;
            m_dir = "/sys/fs/cgroup/" + name;
        } else {
            m_why = "no memory controller at /sys/fs/cgroup (v2) or /sys/fs/cgroup/memory (v1)";
            return;
        }
        if (::mkdir(m_dir.c_str(), 0755) != 0) {
            m_why = "cannot make " + m_dir + ": " + std::strerror(errno);
            m_dir.clear();
        }
    }
    ~MemoryGroup() {
        if (!m_dir.empty()) {
            for (int i = 0; i < 100 && ::rmdir(m_dir.c_str()) != 0; ++i) {
                std::this_thread::sleep_for(20ms); // the child's last charges are going
            }
        }
    }
    MemoryGroup(const MemoryGroup&) = delete;
    MemoryGroup& operator=(const MemoryGroup&) = delete;

    const std::string& Why() const { return m_why; }
    const std::string& Name() const { return m_dir; }
    bool Write(const std::string& file, const std::string& text) const {
        std::ofstream out(m_dir + "/" + file);
        out << text;
        out.flush();
        return static_cast<bool>(out);
    }
    bool Move(pid_t pid) const { return Write("cgroup.procs", std::to_string(pid) + "\n"); }
    bool Limit(std::uint64_t bytes) const {
        return Write(m_v2 ? "memory.max" : "memory.limit_in_bytes", std::to_string(bytes) + "\n");
    }
    // What the group's processes hold that the kernel cannot reclaim.
    std::uint64_t Held() const {
        std::istringstream stat(ReadAll(m_dir + "/memory.stat"));
        std::uint64_t held = 0;
        std::string key;
        std::uint64_t value = 0;
        while (stat >> key >> value) {
            if (key == (m_v2 ? "anon" : "total_rss") ||
                key == (m_v2 ? "file_mapped" : "total_mapped_file")) {
                held += value;
            }
        }
        return held;
    }
    // The kernel's kills for want of memory in the group.
    int OomKills() const {
        std::istringstream events(
            ReadAll(m_dir + (m_v2 ? "/memory.events" : "/memory.oom_control")));
        std::string key;
        long value = 0;
        while (events >> key >> value) {
            if (key == "oom_kill") {
                return static_cast<int>(value);
            }
        }
        return -1;
    }

private:
    std::string m_dir;
    std::string m_why;
    bool m_v2 = false;
};

// One folder of many empty files: its listing, statuses and rows are what the search holds.
class SearchInMemoryGroup : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* count = std::getenv("VESPRA_MEMORY_TEST_FILES");
        s_files = count != nullptr ? std::atoi(count) : 400000;
        s_tree = new enginetest::TempDir;
        const int dir = ::open(s_tree->Path().c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(dir, 0);
        for (int i = 0; i < s_files; ++i) {
            // Names as long as a user's files' to make the listing as large as theirs.
            const std::string name = "document number " + std::to_string(1000000 + i) + ".dat";
            const int fd = ::openat(dir, name.c_str(), O_CREAT | O_WRONLY, 0644);
            ASSERT_GE(fd, 0) << name;
            ::close(fd);
        }
        ::close(dir);
    }
    static void TearDownTestSuite() {
        delete s_tree;
        s_tree = nullptr;
    }

    struct Outcome {
        std::string line;
        testsupport::ChildEnd end;
        int oomKills = -1;
    };

    // Runs the child in a group of its own, whose limit is set to what the child holds once its
    // window is up and room more.
    Outcome Run(const MemoryGroup& group, std::uint64_t room, bool subfolders) {
        const enginetest::TempDir flags;
        const std::string go = flags / "go";
        testsupport::ChildOptions options;
        options.args = {"--gtest_also_run_disabled_tests",
                        "--gtest_filter=DISABLED_MemoryChild.Search"};
        const std::string root = s_tree->Path().substr(0, s_tree->Path().size() - 1);
        options.env = {{"VESPRA_TREE", root},
                       {"VESPRA_GROUP", group.Name().substr(group.Name().rfind('/'))},
                       {"VESPRA_GO", go},
                       {"VESPRA_FILES", std::to_string(s_files)},
                       // The child ends without its destructors: its temporary folders go
                       // with this one.
                       {"TMPDIR", flags.Path()}};
        if (subfolders) {
            options.env.push_back({"VESPRA_SUBFOLDERS", "1"});
        }
        Outcome outcome;
        testsupport::Child child(options);
        EXPECT_TRUE(group.Move(child.Pid()));
        // The child's own lines among the test framework's.
        const auto next = [&](std::chrono::seconds within, auto wanted) {
            const auto until = std::chrono::steady_clock::now() + within;
            std::string line;
            while (std::chrono::steady_clock::now() < until &&
                   child.ReadLine(line, std::chrono::duration_cast<std::chrono::milliseconds>(
                                            until - std::chrono::steady_clock::now()))) {
                if (wanted(line)) {
                    return line;
                }
            }
            return std::string();
        };
        EXPECT_EQ(next(30s, [](const std::string& l) { return l == "ready"; }), "ready");
        EXPECT_TRUE(group.Limit(group.Held() + room));
        std::ofstream(go) << "go\n";
        outcome.line = next(120s, [](const std::string& l) {
            return l == "listed" || l.rfind("told ", 0) == 0 || l.rfind("wrong ", 0) == 0;
        });
        outcome.end = child.Wait(30s);
        outcome.oomKills = group.OomKills();
        return outcome;
    }

    static int s_files;
    static enginetest::TempDir* s_tree;
};

int SearchInMemoryGroup::s_files = 0;
enginetest::TempDir* SearchInMemoryGroup::s_tree = nullptr;

TEST_F(SearchInMemoryGroup, FailsWithTheMessageBeforeTheKernelKills) {
    if (UnderSanitizer()) {
        GTEST_SKIP() << "the sanitizers' shadow memory and quarantine outgrow any small limit";
    }
    struct Case {
        bool subfolders;
        std::uint64_t room; // above what the idle window holds
        bool fits;
    };
    // The folder's listing, statuses and rows take about 150 MB.
    for (const Case c : {Case{true, 60u << 20, false}, Case{false, 60u << 20, false},
                         Case{true, 600u << 20, true}}) {
        SCOPED_TRACE(std::string(c.subfolders ? "with" : "without") + " subfolders, " +
                     std::to_string(c.room >> 20) + " MiB of room");
        const MemoryGroup group;
        if (!group.Why().empty()) {
            GTEST_SKIP() << group.Why();
        }
        const Outcome outcome = Run(group, c.room, c.subfolders);
        EXPECT_EQ(outcome.oomKills, 0);
        EXPECT_TRUE(outcome.end.exited && outcome.end.code == 0) << outcome.end.Describe() << "\n"
                                                                 << outcome.end.output;
        EXPECT_EQ(outcome.line, c.fits ? "listed" : "told 查找文件时出错：内存不足");
    }
}

} // namespace
