// Searches with little memory (ulimit -v) or few threads (ulimit -u, as an unprivileged user),
// each in a child process under its limit: every run lists every match or says why in a message
// (under a limit of threads only where no reader can start at all), leaves the window usable, and
// ends with exit code 0 when the window is closed; never an abort, never a hang.

#include "support_search.h"

#include "ChildProcess.h"
#include "TestSupport.h"

#include "toolkit/OffThread.h"
#include "toolkit/StatusBar.h"

#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace searchtest;
using namespace std::chrono_literals;

namespace {

constexpr int kFolders = 40;
constexpr int kFilesPerFolder = 25;

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The threads of this process now.
int Tasks() {
    int tasks = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++tasks;
    }
    return tasks;
}

// A user searches once the window has settled: its drives asked and the threads that asked them
// gone, and the last search's readers too. Threads still leaving count against the limit. One
// that never settles searches all the same, and its rows say what came of it.
void WaitUntilSettled() {
    static int idle = 0;
    if (idle == 0) {
        static_cast<void>(
            QTest::qWaitFor([] { return toolkit::OffThread::Shared().Threads() == 0; }, 10000));
        idle = Tasks();
    }
    static_cast<void>(QTest::qWaitFor([] { return Tasks() <= idle; }, 10000));
}

// The child: searches VESPRA_TREE for "*.*" and "*.txt" with subfolders, and for "*.*" in the start
// folder alone, answering any message box; writes "listed" or "told <text>" for each, and
// "unusable" when the window stayed busy. Then the window is closed as the window system closes
// it, and the program's event loop gives the exit code.
TEST(DISABLED_LimitChild, SearchAndClose) {
    const char* root = std::getenv("VESPRA_TREE");
    ASSERT_NE(root, nullptr);
    TestWindow window;
    MessageBoxAnswerer boxes;
    QString& told = boxes.told;
    struct Search {
        const char* pattern;
        bool subfolders;
        QString summary;
    };
    const int all = kFolders * kFilesPerFolder;
    const Search searches[] = {
        {"*.*", true, QStringLiteral("%1个文件被找到，查找 %2个目录，").arg(all + 1).arg(kFolders)},
        {"*.txt", true,
         QStringLiteral("%1个文件被找到，查找 %2个目录，").arg(all / 5 + 1).arg(kFolders)},
        {"*.*", false, QStringLiteral("1个文件被找到，")},
    };
    for (const Search& search : searches) {
        told.clear();
        WaitUntilSettled();
        RunSearch(*window, QString::fromUtf8(root), QString::fromLatin1(search.pattern),
                  search.subfolders);
        if (window->sbarMain->PanelText().startsWith(search.summary)) {
            Say("listed");
        } else if (told.startsWith(QStringLiteral("查找文件时出错："))) {
            Say("told " + told.toStdString());
        } else {
            Say("wrong " + window->sbarMain->PanelText().toStdString());
        }
        if (!window->cmdFind->isEnabled()) {
            Say("unusable");
        }
    }
    QWindowSystemInterface::handleCloseEvent(window->windowHandle());
    std::_Exit(QApplication::exec());
}

class SearchUnderLimits : public ::testing::Test {
protected:
    SearchUnderLimits() {
        // Every fifth file a match of "*.txt", and one file in the start folder.
        for (int f = 0; f < kFolders; ++f) {
            const std::string folder = "d" + std::to_string(f);
            m_tree.MakeFolder(folder);
            for (int i = 0; i < kFilesPerFolder; ++i) {
                m_tree.MakeFile(folder + "/f" + std::to_string(i) + (i % 5 == 0 ? ".txt" : ".dat"),
                                10);
            }
        }
        m_tree.MakeFile("top.txt", 1);
        // Readable by the unprivileged user the thread-limit children run as, who keeps its
        // own temporary folders in the second one.
        chmod(m_tree.Path().c_str(), 0755);
        chmod(m_tmp.Path().c_str(), 01777);
    }

    testsupport::ChildOptions Options() const {
        testsupport::ChildOptions options;
        options.args = {"--gtest_also_run_disabled_tests",
                        "--gtest_filter=DISABLED_LimitChild.SearchAndClose"};
        const std::string root = m_tree.Path().substr(0, m_tree.Path().size() - 1);
        options.env = {{"VESPRA_TREE", root}, {"TMPDIR", m_tmp.Path()}};
        return options;
    }

    // Every line the child wrote of its searches is a full list, or a message where one may
    // stand; it never stayed busy, and it ended with 0 when closed.
    static void ExpectListed(const testsupport::ChildEnd& end, bool mayBeTold) {
        EXPECT_TRUE(end.exited && end.code == 0) << end.Describe() << "\n" << end.output;
        int searches = 0;
        std::size_t begin = 0;
        while (begin < end.output.size()) {
            const std::size_t newline = end.output.find('\n', begin);
            const std::string line = end.output.substr(begin, newline - begin);
            begin = newline == std::string::npos ? end.output.size() : newline + 1;
            const bool told = line.rfind("told ", 0) == 0;
            if (line == "listed" || told) {
                ++searches;
            }
            if (line == "unusable" || line.rfind("wrong ", 0) == 0 || (told && !mayBeTold)) {
                ADD_FAILURE() << line;
            }
        }
        EXPECT_EQ(searches, 3) << end.output;
    }

    enginetest::TempDir m_tree;
    enginetest::TempDir m_tmp;
};

TEST_F(SearchUnderLimits, LittleMemory) {
    if (UnderSanitizer()) {
        GTEST_SKIP() << "the sanitizers reserve more address space than any of these limits";
    }
    for (const rlim_t megabytes : {300, 350, 400, 500, 700, 1000}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        testsupport::ChildOptions options = Options();
        options.limits = {{RLIMIT_AS, megabytes << 20}};
        ExpectListed(testsupport::RunChild(options, 60s), true);
    }
}

TEST_F(SearchUnderLimits, FewThreads) {
    if (UnderSanitizer()) {
        GTEST_SKIP() << "the sanitizers start threads of their own";
    }
    if (geteuid() != 0) {
        GTEST_SKIP() << "dropping to another user needs root";
    }
    // The limit binds only a user who is not root, and counts every thread of that user: one of
    // its own, so that no other test's threads count.
    const uid_t user = enginetest::UserOfItsOwn();
    const gid_t group = 65534;
    if (const std::string why = testsupport::WhyNoChildAs(user, group); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // The idle window needs two threads: its own and one that Qt paints large areas on. The
    // painting threads leave the readers one, so from three threads up every search lists every
    // match; only where not even the readers' first thread can be had may it say why instead.
    struct Limit {
        rlim_t threads;
        bool mayBeTold;
    };
    const Limit limits[] = {{2, true},  {3, false}, {4, false}, {5, false},
                            {6, false}, {8, false}, {12, false}};
    for (const Limit& limit : limits) {
        SCOPED_TRACE(std::to_string(limit.threads) + " threads");
        testsupport::ChildOptions options = Options();
        options.limits = {{RLIMIT_NPROC, limit.threads}};
        options.uid = user;
        options.gid = group;
        ExpectListed(testsupport::RunChild(options, 60s), limit.mayBeTold);
    }
}

} // namespace
