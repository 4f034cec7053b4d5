// A search on a real X server (a virtual one) under a low descriptor limit (ulimit -n), in a child
// process: when the search fails for want of descriptors, the message box that says so paints,
// and the program still ends when closed; below the least limit it can start with, the program
// starts or fails at once, never hangs.

#include "support_search.h"

#include "ChildProcess.h"
#include "TestSupport.h"

#include "toolkit/StatusBar.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace searchtest;
using namespace std::chrono_literals;

namespace {

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The child, on the X server of DISPLAY: shows the window and says "window <id>", searches
// VESPRA_TREE for "*.*" with subfolders, and says "box <id>" for a message box, which it answers
// once the file VESPRA_ANSWER exists; then "listed" or "told <text>", and closes the window as
// the window system does.
TEST(DISABLED_DescriptorChild, SearchOnX) {
    const char* root = std::getenv("VESPRA_TREE");
    const char* answerFile = std::getenv("VESPRA_ANSWER");
    ASSERT_TRUE(root != nullptr && answerFile != nullptr);
    TestWindow window;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->windowHandle()));
    // Another part of the program may hold descriptors too: all but VESPRA_LEAVE free ones are
    // taken before the search.
    if (const char* leave = std::getenv("VESPRA_LEAVE")) {
        std::vector<int> held;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
            held.push_back(fd);
        }
        for (int i = 0; i < std::atoi(leave) && !held.empty(); ++i) {
            ::close(held.back());
            held.pop_back();
        }
    }
    Say("window " + std::to_string(window->winId()));
    QString told;
    bool announced = false;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        if (!announced) {
            announced = true;
            Say("box " + std::to_string(box->winId()));
        }
        if (::access(answerFile, F_OK) == 0) {
            told = box->text();
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    answer.start();
    RunSearch(*window, QString::fromUtf8(root), QStringLiteral("*.*"), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->cmdFind->isEnabled(); }, 60000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 60000));
    Say(told.isEmpty() ? "listed" : "told " + told.toStdString());
    QWindowSystemInterface::handleCloseEvent(window->windowHandle());
    std::_Exit(QApplication::exec());
}

// The distinct colours of a window's pixels as the X server holds them: one for a window never
// painted (its background), many for a box with its text, icon and button.
std::size_t WindowColours(const std::string& display, xcb_window_t window) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    std::set<std::uint32_t> colours;
    if (!xcb_connection_has_error(connection)) {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        if (geometry != nullptr) {
            xcb_get_image_reply_t* image =
                xcb_get_image_reply(connection,
                                    xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0,
                                                  0, geometry->width, geometry->height, ~0u),
                                    nullptr);
            if (image != nullptr && image->depth == 24) {
                const auto* pixels =
                    reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
                const int count = xcb_get_image_data_length(image) / 4;
                for (int i = 0; i < count; ++i) {
                    colours.insert(pixels[i] & 0xffffff);
                }
            }
            std::free(image);
            std::free(geometry);
        }
    }
    xcb_disconnect(connection);
    return colours.size();
}

class SearchOnXWithFewDescriptors : public ::testing::Test {
protected:
    SearchOnXWithFewDescriptors() {
        // Enough folders, each with a subfolder, to need more descriptors than the least limits
        // leave.
        for (int f = 0; f < 60; ++f) {
            const std::string folder = "d" + std::to_string(f);
            m_tree.MakeFolder(folder);
            m_tree.MakeFolder(folder + "/e");
            m_tree.MakeFile(folder + "/f.txt", 10);
            m_tree.MakeFile(folder + "/e/g.dat", 10);
        }
    }

    testsupport::ChildOptions Options(const std::string& display, rlim_t descriptors,
                                      int leave = -1) const {
        testsupport::ChildOptions options;
        options.args = {"--gtest_also_run_disabled_tests",
                        "--gtest_filter=DISABLED_DescriptorChild.SearchOnX"};
        const std::string root = m_tree.Path().substr(0, m_tree.Path().size() - 1);
        options.env = {{"VESPRA_TREE", root},
                       {"VESPRA_ANSWER", m_flags / "answer"},
                       {"QT_QPA_PLATFORM", "xcb"},
                       {"DISPLAY", display},
                       // The child ends without its destructors: its temporary folders go
                       // with this one.
                       {"TMPDIR", m_flags.Path()}};
        // The limit counts as it would in a shell, whose program has the standard three open:
        // what this process passes on besides is added.
        options.limits = {{RLIMIT_NOFILE, descriptors + Inherited()}};
        if (leave >= 0) {
            options.env.push_back({"VESPRA_LEAVE", std::to_string(leave)});
        }
        return options;
    }

    // The descriptors above the standard three that a child inherits.
    static rlim_t Inherited() {
        rlim_t count = 0;
        for (int fd = 3; fd < 1024; ++fd) {
            const int flags = ::fcntl(fd, F_GETFD);
            count += flags != -1 && (flags & FD_CLOEXEC) == 0 ? 1 : 0;
        }
        return count;
    }

    // The child's next line that begins with one of the words, or an empty one.
    static std::string Next(testsupport::Child& child, std::initializer_list<const char*> words,
                            std::chrono::seconds within) {
        const auto until = std::chrono::steady_clock::now() + within;
        std::string line;
        while (std::chrono::steady_clock::now() < until &&
               child.ReadLine(line, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        until - std::chrono::steady_clock::now()))) {
            for (const char* word : words) {
                if (line.rfind(word, 0) == 0) {
                    return line;
                }
            }
        }
        return {};
    }

    enginetest::TempDir m_tree;
    enginetest::TempDir m_flags;
};

TEST_F(SearchOnXWithFewDescriptors, TheFailuresMessageBoxPaints) {
    if (UnderSanitizer()) {
        GTEST_SKIP() << "the sanitizers' runtimes need descriptors of their own to check the "
                        "program, which the search is left without here";
    }
    const testsupport::XServer server;
    if (server.Display().empty()) {
        GTEST_SKIP() << "no virtual X server (Xvfb) to be had";
    }
    struct Case {
        rlim_t descriptors;
        int leave; // descriptors left free for the search, -1: all it has
    };
    int told = 0;
    for (const Case c : {Case{13, -1}, Case{13, 0}, Case{13, 1}, Case{14, 0}, Case{16, 2},
                         Case{24, 0}, Case{24, -1}}) {
        SCOPED_TRACE("ulimit -n " + std::to_string(c.descriptors) + ", " + std::to_string(c.leave) +
                     " left");
        ::unlink((m_flags / "answer").c_str());
        testsupport::Child child(Options(server.Display(), c.descriptors, c.leave));
        ASSERT_FALSE(Next(child, {"window "}, 30s).empty()) << "no window";
        const std::string line = Next(child, {"box ", "listed", "told "}, 60s);
        if (line.rfind("box ", 0) == 0) {
            const auto box = static_cast<xcb_window_t>(std::stoul(line.substr(4)));
            std::size_t colours = 0;
            for (int i = 0; i < 100 && colours < 3; ++i) {
                std::this_thread::sleep_for(50ms);
                colours = WindowColours(server.Display(), box);
            }
            EXPECT_GE(colours, 3u) << "the message box did not paint";
            std::ofstream(m_flags / "answer") << "answer\n";
            const std::string end = Next(child, {"told "}, 30s);
            EXPECT_EQ(end, "told 查找文件时出错：打开的文件太多");
            told += end.empty() ? 0 : 1;
        } else {
            EXPECT_EQ(line, "listed");
        }
        const testsupport::ChildEnd end = child.Wait(30s);
        EXPECT_TRUE(end.exited && end.code == 0) << end.Describe() << "\n" << end.output;
    }
    // No descriptor left makes the search fail.
    EXPECT_GE(told, 3);
}

TEST_F(SearchOnXWithFewDescriptors, BelowTheLeastTheProgramStartsOrFailsAtOnce) {
    const testsupport::XServer server;
    if (server.Display().empty()) {
        GTEST_SKIP() << "no virtual X server (Xvfb) to be had";
    }
    for (const rlim_t descriptors : {6, 8, 10, 11, 12}) {
        SCOPED_TRACE("ulimit -n " + std::to_string(descriptors));
        std::ofstream(m_flags / "answer") << "answer\n"; // any box is answered at once
        testsupport::Child child(Options(server.Display(), descriptors));
        const testsupport::ChildEnd end = child.Wait(60s);
        EXPECT_FALSE(end.hung) << end.output;
        EXPECT_TRUE(end.exited) << end.Describe() << "\n" << end.output;
        if (end.exited && end.code == 0) {
            EXPECT_NE(end.output.find("\nlisted\n"), std::string::npos) << end.output;
        }
    }
}

} // namespace
