#pragma once

// What the window tests share: a main window per test whose drive list and clip folder point
// into a temporary folder made by the test, and small helpers to drive modal windows and the
// application's event loop.
#include "forms/frmMain.h"
#include "resources/Resources.h"
#include "toolkit/Twips.h"

#include "QtTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace window_test {

using testsupport::MakeClip;
using testsupport::WriteFile;

// Twips of a control, read the way the window's code reads them.
struct Bounds {
    double left, top, width, height;
};

inline Bounds BoundsOf(const QWidget* w) {
    return {toolkit::Left(w), toolkit::Top(w), toolkit::Width(w), toolkit::Height(w)};
}

// A key as the user types it: to the widget that has the focus.
inline void TypeKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, modifiers);
}

// Runs the application's event loop with `action` queued first. True when the program was
// ended (the loop left with 0); false when nothing ended it within a few seconds.
inline bool ProgramEndsAfter(const std::function<void()>& action) {
    const bool quitOnLast = QGuiApplication::quitOnLastWindowClosed();
    // Only the window's own request may end the loop here.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QObject context;
    QTimer::singleShot(0, &context, action);
    QTimer::singleShot(5000, &context, [] { QCoreApplication::exit(1); });
    const int rc = QApplication::exec();
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLast);
    return rc == 0;
}

// Calls `open` (which shows a modal window and returns when it closes) and, once the modal
// window is up, `whileOpen` with it. A modal window still open after a few seconds is closed
// so that the test fails instead of hanging. Returns whether a modal window was seen.
inline bool WithModal(const std::function<void()>& open,
                      const std::function<void(QWidget* modal)>& whileOpen) {
    bool seen = false;
    QObject context;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &context, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || seen)
            return;
        seen = true;
        poll.stop();
        whileOpen(modal);
    });
    poll.start();
    QTimer::singleShot(5000, &context, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "a modal window stayed open";
            modal->hide();
        }
    });
    open();
    poll.stop();
    return seen;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        resources::Init();
        ASSERT_TRUE(QDir(m_dir.Path()).mkpath(QStringLiteral("clip")));
        ASSERT_TRUE(QDir(m_dir.Path()).mkpath(QStringLiteral("sys")));
        // One ordinary disk mounted at the root.
        ASSERT_TRUE(
            WriteFile(MountInfo(),
                      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"));
        form = NewForm();
    }

    // A main window that reads the fixture's mount table and looks for its clip in the fixture.
    std::unique_ptr<frmMain> NewForm() const {
        auto f = std::make_unique<frmMain>();
        f->driveSources.mountInfo = MountInfo().toStdString();
        f->driveSources.sysRoot = m_dir.Path(QStringLiteral("sys")).toStdString();
        f->clipFolder = ClipFolder();
        return f;
    }

    void TearDown() override {
        form.reset();
        QApplication::processEvents();
    }

    QString MountInfo() const { return m_dir.Path(QStringLiteral("mountinfo")); }
    QString ClipFolder() const { return m_dir.Path(QStringLiteral("clip")); }
    QString ClipPath() const { return ClipFolder() + QStringLiteral("/vespra.avi"); }

    // Loads the window and waits until it is on the screen and active.
    void LoadAndActivate() {
        form->Load();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    testsupport::TempFolder m_dir;
    std::unique_ptr<frmMain> form;
};

} // namespace window_test
