// Closing the window while a search runs, through the paths a close really takes: the window
// system's close event (the window manager's close on X, a close event from the platform), and the
// application's quit that a logout sends. Each runs in a child process, since it ends the program.

#include "support_search.h"

#include "ChildProcess.h"
#include "StalledMount.h"
#include "TestSupport.h"

#include "engine/readers/FolderReaders.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <xcb/xcb.h>

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

using namespace searchtest;
using namespace std::chrono_literals;

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The child: a window searching VESPRA_TREE for "*.*" that the search cannot leave on its own for
// a long time, held by VESPRA_HOLD: "walk" (every folder takes 100 ms on the window's thread),
// "reader" (a reader waits for a minute in the folder "sub") or "start" (the same in the start
// folder, before the walk has a folder). Once the search is under way the close comes as
// VESPRA_CLOSE says: "event" (the platform's close event for the window, queued as a window system
// delivers it), "quit" (the application's quit, as the session manager sends it at logout) or
// "outside" (the parent closes it, told the window's id). Exit code 3: the search ran to its end,
// the close was held back.
TEST(DISABLED_CloseChild, SearchUntilClosed) {
    const std::string tree = Env("VESPRA_TREE");
    const std::string hold = Env("VESPRA_HOLD");
    const std::string close = Env("VESPRA_CLOSE");
    ASSERT_FALSE(tree.empty());
    TestWindow window;
    if (hold == "reader" || hold == "start") {
        const std::string held = hold == "reader" ? tree + "/sub/" : tree + "/";
        platform::FolderReaders::SetBeforeRead([held](std::string_view path) {
            if (path == held || path == held.substr(0, held.size() - 1)) {
                std::this_thread::sleep_for(60s);
            }
        });
    }
    if (hold == "walk") {
        window->onFolderEntered = [](std::string_view) { std::this_thread::sleep_for(100ms); };
    }
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start();
    // Runs in the search's own event handling, 300 ms into it.
    QTimer::singleShot(300, window.get(), [&] {
        Say("ticks " + std::to_string(ticks));
        Say("window " + std::to_string(window->winId()));
        if (close == "event") {
            QWindowSystemInterface::handleCloseEvent(window->windowHandle());
        } else if (close == "quit") {
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    QEvent quit(QEvent::Quit);
                    QCoreApplication::sendEvent(qApp, &quit);
                },
                Qt::QueuedConnection);
        }
        Say("searching");
    });
    RunSearch(*window, QString::fromStdString(tree), QStringLiteral("*.*"), true);
    std::_Exit(3);
}

class ClosingWhileBusy : public ::testing::Test {
protected:
    ClosingWhileBusy() {
        // 100 folders take the walk ten seconds; sub holds the reader.
        enginetest::MakeManyFolders(m_tree.Path(), 100);
        m_tree.MakeFolder("sub");
        m_tree.MakeFolder("tmp");
    }

    testsupport::ChildOptions Options(const std::string& hold, const std::string& close) const {
        testsupport::ChildOptions options;
        options.args = {"--gtest_also_run_disabled_tests",
                        "--gtest_filter=DISABLED_CloseChild.SearchUntilClosed"};
        const std::string root = m_tree.Path().substr(0, m_tree.Path().size() - 1);
        // The child's own temporary folders go inside the fixture, which goes with the test.
        options.env = {{"VESPRA_TREE", root},
                       {"VESPRA_HOLD", hold},
                       {"VESPRA_CLOSE", close},
                       {"TMPDIR", root + "/tmp"}};
        return options;
    }

    enginetest::TempDir m_tree;
};

TEST_F(ClosingWhileBusy, AClosingEventOrALogoutEndsTheProgramAtOnce) {
    for (const char* hold : {"walk", "reader", "start"}) {
        for (const char* close : {"event", "quit"}) {
            SCOPED_TRACE(std::string(hold) + ", " + close);
            const testsupport::ChildEnd end = testsupport::RunChild(Options(hold, close), 30s);
            EXPECT_TRUE(end.exited && end.code == 0) << end.Describe();
            // Held back, the close would come after ten seconds of walk, or a minute of reader.
            EXPECT_LT(end.took, 6s);
        }
    }
}

// Sends the window manager's close: a WM_PROTOCOLS client message naming WM_DELETE_WINDOW.
bool SendDeleteWindow(const std::string& display, xcb_window_t window) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return value;
    };
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // Checked, so that the server has taken it before the connection goes.
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                           reinterpret_cast<const char*>(&message)));
    const bool sent = error == nullptr;
    std::free(error);
    xcb_disconnect(connection);
    return sent;
}

TEST_F(ClosingWhileBusy, TheWindowManagersCloseOnXEndsTheProgramAtOnce) {
    const testsupport::XServer server;
    if (server.Display().empty()) {
        GTEST_SKIP() << "no virtual X server (Xvfb) to be had";
    }
    for (const char* hold : {"walk", "reader", "start"}) {
        SCOPED_TRACE(hold);
        testsupport::ChildOptions options = Options(hold, "outside");
        options.env.push_back({"QT_QPA_PLATFORM", "xcb"});
        options.env.push_back({"DISPLAY", server.Display()});
        testsupport::Child child(options);
        std::string line;
        // The test framework writes its own lines first.
        while (line.rfind("window ", 0) != 0) {
            ASSERT_TRUE(child.ReadLine(line, 20s)) << "the child did not start its search";
        }
        const auto window = static_cast<xcb_window_t>(std::stoul(line.substr(7)));
        ASSERT_TRUE(child.ReadLine(line, 5s));
        ASSERT_EQ(line, "searching");
        std::this_thread::sleep_for(200ms);
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(SendDeleteWindow(server.Display(), window));
        const testsupport::ChildEnd end = child.Wait(30s);
        EXPECT_TRUE(end.exited && end.code == 0) << end.Describe() << "\n" << end.output;
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 5s);
    }
}

// Whether the X server shows the window: mapped, and every window above it too.
bool Viewable(const std::string& display, xcb_window_t window) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr);
    const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    xcb_disconnect(connection);
    return viewable;
}

// The process is still there, whatever state its threads are in.
bool Alive(pid_t pid) {
    return ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0;
}

// A reader held in the kernel keeps the process, and with it its connection to the X server, as
// long as its file system does not answer: the window must leave the screen before the program
// ends, or it would stay there, painted and dead.
TEST_F(ClosingWhileBusy, OnXTheWindowLeavesTheScreenThoughAReaderIsHeldInTheKernel) {
    const testsupport::XServer server;
    if (server.Display().empty()) {
        GTEST_SKIP() << "no virtual X server (Xvfb) to be had";
    }
    testsupport::StalledMount mount("/slow");
    if (!mount.Mounted()) {
        GTEST_SKIP() << "no user-space file system can be mounted here";
    }
    testsupport::ChildOptions options = Options("kernel", "outside");
    for (auto& [name, value] : options.env) {
        if (name == "VESPRA_TREE") {
            value = mount.Path() + "/slow";
        }
    }
    options.env.push_back({"QT_QPA_PLATFORM", "xcb"});
    options.env.push_back({"DISPLAY", server.Display()});
    testsupport::Child child(options);
    std::string line;
    while (line.rfind("window ", 0) != 0) {
        ASSERT_TRUE(child.ReadLine(line, 20s)) << "the child did not start its search";
    }
    const auto window = static_cast<xcb_window_t>(std::stoul(line.substr(7)));
    ASSERT_TRUE(child.ReadLine(line, 5s));
    ASSERT_EQ(line, "searching");
    ASSERT_TRUE(Viewable(server.Display(), window)) << "the searching window is not on screen";
    ASSERT_TRUE(SendDeleteWindow(server.Display(), window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Viewable(server.Display(), window); }, 5000))
        << "the window stayed on screen";
    // It went while the process was still held, not because the process ended.
    EXPECT_TRUE(Alive(child.Pid()));
    mount.Release();
    const testsupport::ChildEnd end = child.Wait(20s);
    EXPECT_TRUE(end.exited && end.code == 0) << end.Describe() << "\n" << end.output;
}

// The main thread of a process has ended (its threads may still be held in the kernel).
bool MainThreadGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all;
    if (!std::getline(stat, all)) {
        return true;
    }
    const std::size_t close = all.rfind(')');
    return close == std::string::npos || all.substr(close + 2, 1) == "Z";
}

TEST_F(ClosingWhileBusy, AStartFolderStalledInTheKernelLeavesTheWindowAliveAndClosable) {
    testsupport::StalledMount mount("/slow");
    if (!mount.Mounted()) {
        GTEST_SKIP() << "no user-space file system can be mounted here";
    }
    testsupport::ChildOptions options = Options("kernel", "event");
    for (auto& [name, value] : options.env) {
        if (name == "VESPRA_TREE") {
            value = mount.Path() + "/slow";
        }
    }
    testsupport::Child child(options);
    std::string line;
    while (line.rfind("ticks ", 0) != 0) {
        ASSERT_TRUE(child.ReadLine(line, 20s)) << "the child did not start its search";
    }
    // 300 ms into a search whose start folder does not open, the 5 ms timer ran at every turn
    // the search gives the event loop (every 40 ms or so); a frozen window runs it once or never.
    EXPECT_GE(std::stoi(line.substr(6)), 4);
    // The window goes at once; the reader held in the kernel keeps the process until the mount
    // answers.
    EXPECT_TRUE(QTest::qWaitFor([&] { return MainThreadGone(child.Pid()); }, 5000));
    mount.Release();
    const testsupport::ChildEnd end = child.Wait(20s);
    EXPECT_TRUE(end.exited && end.code == 0) << end.Describe();
}

} // namespace
