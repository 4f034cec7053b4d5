// The browse button: the folder dialog opened from the main window and driven as a user does.

#include "test_window_fixture.h"

#include "shell/FolderDialog.h"
#include "toolkit/ImageCombo.h"
#include "toolkit/ImageList.h"

#include "../shell/support_held.h"
#include "FolderTreeSupport.h"
#include "StalledMount.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace window_test {
namespace {

using modBrowse::FolderDialog;
using testsupport::SelectFolder;

// What the dialog was like while it was open.
struct SeenDialog {
    // Set from the result of WithModal. If an ASSERT in the callback fails, the fields not yet
    // read keep these defaults.
    bool shown = false;
    QString title;
    QWidget* parent = nullptr;
    QString instruction;
    bool instructionAboveTree = false;
    QStringList top;
    QStringList buttons;
};

class BrowseTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The tree starts at the user's home: make it one of the test's own.
        m_oldHome = qgetenv("HOME");
        ASSERT_TRUE(QDir(m_dir.Path()).mkpath(QStringLiteral("home")));
        // The environment belongs to the whole process, so the old value is kept for TearDown to
        // put back for the tests that follow. The folder is made first, so that the home named
        // here exists when the window loads.
        qputenv("HOME", Home().toUtf8());
        LoadAndActivate();
    }
    void TearDown() override {
        qputenv("HOME", m_oldHome);
        WindowTest::TearDown();
    }

    // Home() is the home folder itself and Home("docs") the path home/docs, both inside the test's
    // own directory. It only builds the path; the tests create the folders they need.
    QString Home(const QString& relative = {}) const {
        return m_dir.Path(relative.isEmpty() ? QStringLiteral("home") : "home/" + relative);
    }

    // Clicks cmdBrowse and acts on the dialog once it is on the screen.
    SeenDialog Browse(const std::function<void(FolderDialog*)>& act) {
        SeenDialog seen;
        seen.shown =
            WithModal([&] { QTest::mouseClick(form->cmdBrowse, Qt::LeftButton); },
                      [&](QWidget* modal) {
                          auto* dialog = qobject_cast<FolderDialog*>(modal);
                          // Leaves only the callback, not Browse, so the caller still gets a
                          // SeenDialog with its default values.
                          ASSERT_NE(dialog, nullptr);
                          // The visibility and positions read below count only once the dialog is
                          // really on the screen.
                          ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
                          seen.title = dialog->windowTitle();
                          seen.parent = dialog->parentWidget();
                          // A hidden label reads as empty, so an instruction the user cannot see
                          // does not pass for one that is shown.
                          seen.instruction = dialog->lblInstruction->isVisible()
                                                 ? dialog->lblInstruction->text()
                                                 : QString();
                          // bottom() is the label's last row, not the one after it. A label in
                          // rows 10 to 29 above a tree starting at row 30 compares 29 with 30, so
                          // touching is allowed and overlapping is not.
                          seen.instructionAboveTree = dialog->lblInstruction->geometry().bottom() <
                                                      dialog->tvwFolders->geometry().top();
                          seen.top = testsupport::TopTexts(dialog->tvwFolders);
                          seen.buttons = {dialog->cmdOK->text(), dialog->cmdCancel->text()};
                          // Comes last because the action ends the dialog, and everything above
                          // has to be read while it is still open.
                          act(dialog);
                      });
        return seen;
    }

    // Holds its own copy of the texts, as the returned function runs after the argument list is
    // gone. The texts name the way down the tree from a top item, such as 主文件夹 and then docs.
    static std::function<void(FolderDialog*)> Confirm(const QStringList& texts) {
        return [texts](FolderDialog* dialog) {
            SelectFolder(dialog->tvwFolders, texts);
            QTest::keyClick(dialog->tvwFolders, Qt::Key_Return);
        };
    }

    // Asks the form which of its children has the focus or would get it back, so the answer does
    // not depend on the window being the active one at that moment.
    bool FocusOnFind() const { return form->focusWidget() == form->cmdFind; }

    QByteArray m_oldHome;
};

TEST_F(BrowseTest, AConfirmedFolderFillsTheFolderBoxAndEnterIsReadyToSearch) {
    // Both names go through the same window, so the second round also shows that a new choice
    // replaces the earlier one. Its name has a space and characters outside ASCII.
    for (const QString& name : {QStringLiteral("docs"), QStringLiteral("报告 2026")}) {
        ASSERT_TRUE(QDir().mkpath(Home(name)));
        const SeenDialog seen = Browse(Confirm({QStringLiteral("主文件夹"), name}));
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.title, QStringLiteral("选定开始进行搜索的文件夹。"));
        EXPECT_EQ(seen.instruction, QStringLiteral("选定开始进行搜索的文件夹。"));
        EXPECT_TRUE(seen.instructionAboveTree);
        EXPECT_EQ(seen.top, QStringList({"主文件夹", "/"})) << "home and the drive list's drives";
        EXPECT_EQ(seen.buttons, QStringList({"确定", "取消"}));
        EXPECT_EQ(seen.parent, form.get());
        EXPECT_EQ(form->icboDirs->Text(), Home(name)); // no trailing separator
        EXPECT_EQ(form->icboDirs->currentIndex(), -1) << "no drive item gets selected";
        EXPECT_EQ(form->icboDirs->count(), 1) << "the drive items stay as they were";
        EXPECT_TRUE(FocusOnFind());
    }
}

TEST_F(BrowseTest, AFolderBrowsedToAfterADriveWasChosenShowsNoDrivePicture) {
    // Measured while no picture shows. The text field moves to the right to make room for one, so
    // its position tells whether a picture is there.
    const int textLeftAlone = form->icboDirs->lineEdit()->x();
    // "/" chosen from the box's list, as a user picks it.
    form->icboDirs->showPopup();
    QAbstractItemView* list = form->icboDirs->view();
    // The item's rectangle and the click on it need a list that is laid out and visible, which may
    // take a few events after showPopup.
    EXPECT_TRUE(testsupport::Soon([&] { return list->isVisible(); }));
    const QRect item = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    EXPECT_TRUE(testsupport::Soon([&] { return !list->isVisible(); }));
    ASSERT_EQ(form->icboDirs->currentIndex(), 0);
    ASSERT_EQ(form->icboDirs->Text(), QStringLiteral("/"));
    // Without this the comparison at the end could pass simply because no picture had ever shown.
    ASSERT_GT(form->icboDirs->lineEdit()->x(), textLeftAlone) << "the drive's picture shows";

    ASSERT_TRUE(QDir().mkpath(Home(QStringLiteral("docs"))));
    ASSERT_TRUE(Browse(Confirm({QStringLiteral("主文件夹"), QStringLiteral("docs")})).shown);
    EXPECT_EQ(form->icboDirs->Text(), Home(QStringLiteral("docs")));
    EXPECT_EQ(form->icboDirs->currentIndex(), -1);
    EXPECT_EQ(form->icboDirs->lineEdit()->x(), textLeftAlone) << "no picture before the text";
    EXPECT_EQ(form->icboDirs->count(), 1);
}

TEST_F(BrowseTest, ADriveRootConfirmedKeepsItsSeparator) {
    ASSERT_TRUE(Browse([](FolderDialog* dialog) {
                    // For a root the separator is the whole path, and dropping it as for other
                    // folders would leave an empty text.
                    SelectFolder(dialog->tvwFolders, {QStringLiteral("/")});
                    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
                }).shown);
    EXPECT_EQ(form->icboDirs->Text(), QStringLiteral("/"));
    EXPECT_EQ(form->icboDirs->currentIndex(), -1);
    EXPECT_TRUE(FocusOnFind());
}

TEST_F(BrowseTest, CancellingLeavesTheFolderBoxAsItWas) {
    // A state of the folder box before browsing, with the text and index it must still have after
    // the cancel. Three starts and three ways to cancel make nine rounds.
    struct Start {
        const char* what;
        std::function<void(frmMain&)> prepare;
        QString text;
        int index;
    };
    const QString typed = m_dir.Path(QStringLiteral("typed"));
    const Start starts[] = {
        {"empty", [](frmMain&) {}, QString(), -1},
        {"a drive chosen from the list", [](frmMain& f) { f.icboDirs->setCurrentIndex(0); },
         QStringLiteral("/"), 0},
        {"a typed folder", [&](frmMain& f) { f.icboDirs->SetText(typed); }, typed, -1},
    };
    struct Way {
        const char* what;
        std::function<void(FolderDialog*)> cancel;
    };
    ASSERT_TRUE(QDir().mkpath(Home(QStringLiteral("docs"))));
    const Way ways[] = {
        {"Esc", [](FolderDialog* d) { QTest::keyClick(d->tvwFolders, Qt::Key_Escape); }},
        {"取消 after choosing a folder",
         [](FolderDialog* d) {
             SelectFolder(d->tvwFolders, {QStringLiteral("主文件夹"), QStringLiteral("docs")});
             QTest::mouseClick(d->cmdCancel, Qt::LeftButton);
         }},
        {"the close box after choosing a folder",
         [](FolderDialog* d) {
             SelectFolder(d->tvwFolders, {QStringLiteral("/")});
             // Delivered synchronously, so the dialog has handled the close by the time this call
             // returns.
             QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
                 d->windowHandle());
         }},
    };
    for (const Start& start : starts) {
        for (const Way& way : ways) {
            const std::string what = std::string(start.what) + ", " + way.what;
            // Each round gets a new form, so a text or a chosen drive from the round before cannot
            // leak in. It must be loaded before prepare runs, since one of the starts picks the
            // first drive of the list.
            form = NewForm();
            LoadAndActivate();
            start.prepare(*form);
            // Puts the focus somewhere other than the search button, so that finding it there
            // afterwards shows browsing moved it.
            form->cboSearch->setFocus();
            ASSERT_TRUE(Browse(way.cancel).shown) << what;
            EXPECT_EQ(form->icboDirs->Text(), start.text) << what;
            EXPECT_EQ(form->icboDirs->currentIndex(), start.index) << what;
            EXPECT_TRUE(FocusOnFind()) << what;
        }
    }
}

// Counts the events of one type that reach an object.
class EventCounter : public QObject {
public:
    // Keeps a bare pointer and uses it again in the destructor, so the watched object must outlive
    // the counter.
    EventCounter(QObject* watched, QEvent::Type type) : m_watched(watched), m_type(type) {
        watched->installEventFilter(this);
    }
    ~EventCounter() override { m_watched->removeEventFilter(this); }
    int Count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_watched && event->type() == m_type) {
            ++m_count;
        }
        // Lets the event go on to its target: the counter only looks.
        return false;
    }

private:
    QObject* m_watched;
    QEvent::Type m_type;
    int m_count = 0;
};

// A disk whose mount point cannot be looked at while the window starts: its status is held, and
// let go only when the test ends (or, if the window waits for it, after a while, so that the test
// fails instead of hanging). The window paints, its drive list shows the disk with the picture of
// its kind, 浏览 opens the folder dialog with the disk among its roots, and the window manager's
// close ends the program.
class HeldDriveTest : public BrowseTest {
protected:
    // Runs the window through its whole life while the question about `drive` stays unanswered.
    // `lateReleases` tells how often the hold had to be let go by its time limit; anything above
    // zero means the window waited for the drive.
    void ExpectAliveWhileHeld(const QString& drive, const std::function<int()>& lateReleases) {
        // Two mounts, the root and the held drive, give the two entries expected in the drive list
        // below. The table has to be in place before the new form loads, as the form from SetUp
        // was loaded without it.
        ASSERT_TRUE(WriteFile(MountInfo(), "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                           "23 22 8:2 / " +
                                               drive.toUtf8() + " rw - ext4 /dev/sda2 rw\n"));
        form = NewForm();
        // Counter and timer start before the window loads, so that they cover its start as well.
        EventCounter paints(form.get(), QEvent::Paint);
        int ticks = 0;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        LoadAndActivate();
        EXPECT_EQ(lateReleases(), 0) << "the window waited for the held drive";
        QTest::qWait(200);
        // At one tick every 5 ms the 200 ms wait alone has room for about 40. Asking for more than
        // 10 leaves a slow machine some slack, while a blocked event loop would fall short.
        EXPECT_GT(ticks, 10);
        EXPECT_GT(paints.Count(), 0);
        ASSERT_EQ(form->icboDirs->count(), 2);
        EXPECT_EQ(form->icboDirs->itemText(1), drive);
        // Images in different formats do not compare equal even when they look the same, so both
        // are brought to one format first.
        EXPECT_EQ(form->icboDirs->itemIcon(1).pixmap(16, 16).toImage().convertToFormat(
                      QImage::Format_ARGB32),
                  form->imgDir->Picture(QStringLiteral("drive1"))
                      .toImage()
                      .convertToFormat(QImage::Format_ARGB32));

        const SeenDialog seen =
            Browse([](FolderDialog* d) { QTest::keyClick(d->tvwFolders, Qt::Key_Escape); });
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(seen.top, QStringList({"主文件夹", "/", drive}));
        EXPECT_EQ(lateReleases(), 0) << "浏览 waited for the held drive";

        EXPECT_TRUE(ProgramEndsAfter(
            [this] { QWindowSystemInterface::handleCloseEvent(form->windowHandle()); }));
        EXPECT_FALSE(form->isVisible());
        // Asked once more at the end, so that closing is covered too and not only starting and
        // browsing.
        EXPECT_EQ(lateReleases(), 0);
    }
};

TEST_F(HeldDriveTest, AMountPointBelowAMountThatStallsInTheKernel) {
    // The mount point lies below a folder of a user-space file system whose status (and so the
    // lookup of any path through it) does not answer.
    testsupport::StalledMount mount("getattr:/slow");
    // Skips before the watchdog starts, so there is no thread to join on this way out.
    if (!mount.Mounted()) {
        GTEST_SKIP() << "no user-space file system can be mounted here";
    }
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::atomic<int> late{0};
    // Breaks the hold after eight seconds if the test has not finished by then. The flag is
    // checked together with the wait, so neither a stray wake-up nor a notice sent before the wait
    // begins can mislead it.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> held(lock);
        if (!ended.wait_for(held, std::chrono::seconds(8), [&] { return done; })) {
            // Counted before the release, so whoever is set free by it already finds the count
            // above zero.
            ++late;
            mount.Release();
        }
    });
    // A failed ASSERT inside returns only from that function, so the steps below still run and the
    // watchdog is joined. Destroying a thread that was not joined would end the whole program.
    ExpectAliveWhileHeld(QString::fromStdString(mount.Path()) + QStringLiteral("/slow/disk"),
                         [&] { return late.load(); });
    // The question is still held in the kernel, on its thread.
    EXPECT_EQ(toolkit::OffThread::Shared().Threads(), 1);
    {
        const std::lock_guard<std::mutex> guard(lock);
        // Set under the lock, or the change could fall between the watchdog's check and its sleep
        // and the notice would be lost.
        done = true;
    }
    ended.notify_all();
    // Joined before the release below, so the two threads never release the mount at the same
    // time, and before the locals the watchdog uses go away.
    watchdog.join();
    mount.Release();
    EXPECT_TRUE(testsupport::PoolIdle());
}

TEST_F(HeldDriveTest, AQuestionHeldOnItsThread) {
    testsupport::HeldCalls held;
    const QString drive = m_dir.Path(QStringLiteral("disk"));
    // Holds only questions about this one path; the others pass straight through. It is set before
    // the form under test is made, so the question asked at its start is caught.
    modBrowse::SetBeforeAsk(held.StdHook([drive](const QString& path) { return path == drive; }));
    ExpectAliveWhileHeld(drive, [&] { return held.Late(); });
    // Shows that a question really was held, as otherwise the checks above would have passed
    // without testing anything.
    EXPECT_GE(held.Waiting(), 1);
    held.Release();
    EXPECT_TRUE(testsupport::PoolIdle());
    // Taken out only after the release and the wait for the pool, when no thread should still be
    // inside the hook, and while `held`, which it was made from, still exists.
    modBrowse::SetBeforeAsk({});
}

} // namespace
} // namespace window_test
