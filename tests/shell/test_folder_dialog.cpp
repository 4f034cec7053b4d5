// The folder dialog, opened through BrowseForFolder over a small owner window and driven with keys
// and clicks, on fixture folders and a fixture mount table.
#include "shell/FolderDialog.h"
#include "shell/modBrowse.h"

#include "resources/Resources.h"

#include "FolderTreeSupport.h"
#include "QtTestSupport.h"
#include "StalledMount.h"
#include "support_held.h"

#include "toolkit/OffThread.h"

#include <QApplication>
#include <QDirIterator>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <qpa/qwindowsysteminterface.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Fixture = testsupport::TempFolder;
using modBrowse::FolderDialog;
using testsupport::ChildTexts;
using testsupport::ClickItem;
using testsupport::FindItem;
using testsupport::OpenCurrent;
using testsupport::ScopedEnv;
using testsupport::SelectFolder;
using testsupport::TopTexts;

// Browse() and the tests that build a FolderDialog themselves pass this same text, and the first
// test expects it both as the window title and in the label above the tree.
const QString kInstruction = QStringLiteral("选定开始进行搜索的文件夹。");

// Files below a folder (folders themselves are not counted).
QStringList FilesBelow(const QString& folder) {
    QStringList files;
    // Hidden and System are asked for because a program's settings and caches often sit in dot
    // files; without these flags such a file would go unnoticed by ExpectNothingWritten(). A
    // folder that is missing or empty gives an empty list.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next();
    }
    return files;
}

// Every path the dialog could take from the environment leads into one temporary folder, so a test
// decides what the home folder holds and can see what gets written. m_fs has to stay declared
// ahead of the ScopedEnv members, because their initialisers call m_fs.Path().
class FolderDialogTest : public ::testing::Test {
protected:
    FolderDialogTest()
        : m_home("HOME", m_fs.Path("home").toUtf8()),
          m_config("XDG_CONFIG_HOME", m_fs.Path("config").toUtf8()),
          m_data("XDG_DATA_HOME", m_fs.Path("data").toUtf8()),
          m_cache("XDG_CACHE_HOME", m_fs.Path("cache").toUtf8()),
          m_state("XDG_STATE_HOME", m_fs.Path("state").toUtf8()) {
        resources::Init();
        // The folders named in the environment exist before a dialog opens. "disk" is the mount
        // point of the tmpfs line in the mount table below, so it has to be a real folder for the
        // tests that open it.
        for (const char* folder : {"home", "config", "data", "cache", "state", "disk"}) {
            m_fs.MakeDir(QString::fromLatin1(folder));
        }
        // The root, a RAM disk inside the fixture and a network share that must not be touched.
        m_fs.Write("mountinfo", "29 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                                "32 29 0:28 / " +
                                    m_fs.Path("disk").toUtf8() +
                                    " rw - tmpfs tmpfs rw\n"
                                    "36 29 0:51 / /mnt/share rw - cifs //fileserver/public rw\n");
        m_owner.resize(200, 100);
        m_owner.show();
    }

    // The empty case is handled apart so that the result has no trailing slash: Home() ends in
    // "/home" and Home("slow/b") in "/home/slow/b". The tests compare these strings exactly with
    // what the dialog returns and with the paths its reads report.
    QString Home(const QString& relative = {}) const {
        return relative.isEmpty() ? m_fs.Path("home") : m_fs.Path("home/" + relative);
    }

    // Runs the dialog and calls act with it once it is on the screen. A dialog still open after
    // a while is closed, so that the test fails instead of hanging.
    QString Browse(const std::function<void(FolderDialog*)>& act) {
        // Reset for each run, since several tests call Browse() in a loop and a true left from an
        // earlier round would hide a dialog that did not appear.
        m_shown = false;
        // BrowseForFolder returns only when the dialog has closed, so act cannot simply be called
        // after it. The timer is started first and fires inside the dialog's own event loop,
        // looking every 10 ms for a visible FolderDialog that is the active modal widget.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<FolderDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) {
                return;
            }
            // Stopped before act runs, because act waits with qWait and qWaitFor. These run the
            // event loop, and a timer still going would call act a second time from inside the
            // first.
            poll.stop();
            m_shown = true;
            // A failed ASSERT inside act leaves only the lambda, not the test. The dialog then
            // stays open until the guard below rejects it, which is why each act has to close the
            // dialog on its normal path.
            act(dialog);
        });
        poll.start();
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "the dialog was still open";
                dialog->reject();
            }
        });
        // The ten seconds count from just before the dialog opens and cover all the waiting done
        // inside act. When they run out a failure is recorded and the dialog rejected, so
        // BrowseForFolder can return.
        guard.start(10000);
        // The mount table and the sys folder are both the fixture's, so the drives in the tree do
        // not depend on the machine. Only TheDrivesAreSettledWhenTheirAnswersCome puts anything
        // below "sys".
        return modBrowse::BrowseForFolder(&m_owner, kInstruction,
                                          {m_fs.Bytes("mountinfo"), m_fs.Bytes("sys")});
    }

    // Only files count, so a test may make folders below home and still call this. It must not
    // write files of its own there, as they would be reported too. The home paths are joined into
    // one string so that a failure prints their names.
    void ExpectNothingWritten() const {
        for (const char* folder : {"config", "data", "cache", "state"}) {
            EXPECT_EQ(FilesBelow(m_fs.Path(QString::fromLatin1(folder))), QStringList()) << folder;
        }
        EXPECT_EQ(FilesBelow(Home()).join(u' ').toStdString(), "");
    }

    Fixture m_fs;
    ScopedEnv m_home, m_config, m_data, m_cache, m_state;
    QWidget m_owner;
    // Tells whether act was run at all. The expectations inside act are skipped silently if the
    // dialog does not come up, so the tests check this flag after Browse().
    bool m_shown = false;
};

TEST_F(FolderDialogTest, OpensModalOverItsOwnerWithTheInstructionAboveTheTreeAndNothingSelected) {
    Browse([&](FolderDialog* d) {
        EXPECT_EQ(d->parentWidget(), &m_owner);
        EXPECT_TRUE(d->isModal());
        EXPECT_EQ(d->windowTitle(), kInstruction);

        EXPECT_TRUE(d->lblInstruction->isVisible());
        EXPECT_EQ(d->lblInstruction->text(), kInstruction);
        const QRect label = d->lblInstruction->geometry();
        const QRect tree = d->tvwFolders->geometry();
        EXPECT_LE(label.bottom(), tree.top());
        // The whole text is shown: it fits the label's width, or wraps within its height.
        EXPECT_LE(d->lblInstruction->heightForWidth(label.width()), label.height());

        EXPECT_TRUE(d->tvwFolders->isHeaderHidden());
        EXPECT_EQ(d->tvwFolders->columnCount(), 1);
        // Qt's item views can make their first item current when they receive the focus. The tree
        // must have the focus for the keys to work and yet have no current item, so both are
        // checked together.
        EXPECT_EQ(d->focusWidget(), d->tvwFolders);
        EXPECT_EQ(d->tvwFolders->currentItem(), nullptr);
        EXPECT_TRUE(d->tvwFolders->selectedItems().isEmpty());

        for (QPushButton* button : {d->cmdOK, d->cmdCancel}) {
            EXPECT_TRUE(button->isVisible());
            EXPECT_GE(button->y(), tree.bottom());
            // The space inside the button must hold the full advance of its text, or the label
            // would be cut off in a wider font or translation.
            EXPECT_GE(button->contentsRect().width(),
                      button->fontMetrics().horizontalAdvance(button->text()));
        }
        EXPECT_EQ(d->cmdOK->text(), QStringLiteral("确定"));
        EXPECT_EQ(d->cmdCancel->text(), QStringLiteral("取消"));
        EXPECT_FALSE(d->cmdOK->isEnabled()) << "nothing is selected yet";
        d->cmdCancel->click();
    });
    EXPECT_TRUE(m_shown);
}

TEST_F(FolderDialogTest, TheTreeStartsAtHomeAndTheDrivesWithTheirPicturesAndReadsNone) {
    // Home and the disk both get a subfolder, so the child counts of 0 below show that nothing was
    // read, not that there was nothing to find.
    m_fs.MakeDir("home/Documents");
    m_fs.MakeDir("disk/Music");
    Browse([&](FolderDialog* d) {
        QTreeWidget* tree = d->tvwFolders;
        EXPECT_EQ(TopTexts(tree), QStringList({"主文件夹", "/", m_fs.Path("disk"), "/mnt/share"}));
        // One entry for each top-level item, in the order of the texts above. The empty first
        // entry means that the home item only needs some picture, while the three mounts are
        // compared pixel by pixel.
        const QStringList pictures = {"", "drive1", "drive1", "dirvenet"};
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = tree->topLevelItem(i);
            EXPECT_FALSE(item->icon(0).isNull()) << i;
            if (!pictures[i].isEmpty()) {
                // Both images are brought to one format first, because QImage's comparison treats
                // images of different formats as different even when their pixels look the same.
                EXPECT_EQ(
                    item->icon(0).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32),
                    resources::Picture(pictures[i])
                        .toImage()
                        .convertToFormat(QImage::Format_ARGB32))
                    << pictures[i].toStdString();
            }
            // Offered for expansion, but not read before it is expanded.
            EXPECT_EQ(item->childCount(), 0) << i;
            EXPECT_EQ(item->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator) << i;
            EXPECT_FALSE(item->isExpanded()) << i;
        }
        d->cmdCancel->click();
    });
    EXPECT_TRUE(m_shown);
}

// In a dark theme the drives' pictures are the ones made readable on the tree's dark background.
TEST_F(FolderDialogTest, InADarkThemeTheDrivesPicturesAreTheOnesReadableOnIt) {
    // The palette belongs to the whole application, so it is kept here and put back after
    // Browse(). A failed ASSERT in the lambda does not skip that, since it returns only from the
    // lambda.
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Base, QColor(35, 35, 35));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    QApplication::setPalette(dark);
    Browse([&](FolderDialog* d) {
        const QTreeWidgetItem* root = d->tvwFolders->topLevelItem(1); // "/", a disk
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->icon(0).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32),
                  resources::PictureOn(QStringLiteral("drive1"), QColor(35, 35, 35))
                      .toImage()
                      .convertToFormat(QImage::Format_ARGB32));
        d->cmdCancel->click();
    });
    QApplication::setPalette(light);
    EXPECT_TRUE(m_shown);
}

TEST_F(FolderDialogTest, ExpandingReadsOneLevelOfFoldersOnly) {
    // Each entry tests one rule of the listing: "b/deep/deeper" that one level is read at a time,
    // ".hidden" that hidden folders are left out, "empty" what happens to the expansion mark when
    // nothing is found.
    for (const char* folder :
         {"home/b/deep/deeper", "home/A/sub", "home/报告 2026", "home/.hidden", "home/empty"}) {
        m_fs.MakeDir(QString::fromUtf8(folder));
    }
    m_fs.Write("home/notes.txt", "x");
    m_fs.Write("home/b/readme", "x");
    m_fs.Link(Home("A"), "home/link to A");
    Browse([&](FolderDialog* d) {
        QTreeWidget* tree = d->tvwFolders;
        QTreeWidgetItem* home = FindItem(tree, {"主文件夹"});
        ASSERT_NE(home, nullptr);
        ClickItem(tree, home);
        // "*" would open everything below at once.
        QTest::keyClick(tree, Qt::Key_Asterisk);
        // Checked right after the key, before the folder is opened in the usual way, so any child
        // found here would come from the asterisk.
        EXPECT_EQ(home->childCount(), 0);
        ASSERT_TRUE(OpenCurrent(tree, home));
        ASSERT_TRUE(home->isExpanded());
        // Folders and links to folders, sorted; no file, no hidden folder.
        EXPECT_EQ(ChildTexts(home), QStringList({"A", "b", "empty", "link to A", "报告 2026"}));
        for (int i = 0; i < home->childCount(); ++i) {
            EXPECT_EQ(home->child(i)->childCount(), 0) << "read only one level";
        }
        // SelectFolder opens the folders above its target but not the target itself. Here "b" is
        // read and shows only "deep", its file "readme" being left out, while "deep" is selected
        // and still has no children.
        SelectFolder(tree, {"主文件夹", "b", "deep"});
        EXPECT_EQ(ChildTexts(FindItem(tree, {"主文件夹", "b"})), QStringList({"deep"}));
        EXPECT_EQ(FindItem(tree, {"主文件夹", "b", "deep"})->childCount(), 0);

        // A folder without subfolders stops offering to expand once it has been opened.
        QTreeWidgetItem* empty = FindItem(tree, {"主文件夹", "empty"});
        ClickItem(tree, empty);
        ASSERT_TRUE(OpenCurrent(tree, empty));
        EXPECT_EQ(empty->childCount(), 0);
        // An unread folder has ShowIndicator, which draws the mark without knowing of any
        // children. After the read the mark depends on the children found, so it disappears for a
        // folder with none.
        EXPECT_EQ(empty->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
        d->cmdCancel->click();
    });
    EXPECT_TRUE(m_shown);
}

TEST_F(FolderDialogTest, AFolderGoneSinceItWasListedOpensEmpty) {
    m_fs.MakeDir("home/gone/sub");
    Browse([&](FolderDialog* d) {
        QTreeWidget* tree = d->tvwFolders;
        SelectFolder(tree, {"主文件夹", "gone"});
        // Selecting "gone" has already listed it below home, so the tree still offers it when it
        // is removed from the disk. Opening it must then end like a folder without subfolders, not
        // stay pending.
        enginetest::RemoveTree(Home("gone").toStdString());
        ASSERT_TRUE(OpenCurrent(tree, FindItem(tree, {"主文件夹", "gone"})));
        EXPECT_EQ(FindItem(tree, {"主文件夹", "gone"})->childCount(), 0);
        d->cmdCancel->click();
    });
    EXPECT_TRUE(m_shown);
}

// Counts the events of one type that reach a widget.
class EventCounter : public QObject {
public:
    // The counter writes through the caller's pointer and takes its filter off the watched object
    // on destruction, so both the int and the widget have to outlive it.
    EventCounter(QObject* watched, QEvent::Type type, int* count)
        : m_watched(watched), m_type(type), m_count(count) {
        watched->installEventFilter(this);
    }
    ~EventCounter() override { m_watched->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_watched && event->type() == m_type) {
            ++*m_count;
        }
        // Returning false passes the event on, so the widget still paints and the counting does
        // not change what is being tested.
        return false;
    }

private:
    QObject* m_watched;
    QEvent::Type m_type;
    int* m_count;
};

// A folder whose reading is held up until Release(), as a file system that stops answering holds
// it; a reader still held when the test ends is let go then.
class HeldFolder {
public:
    // The hook holds a read only when its path is exactly this one, so the parent folder and its
    // other subfolders can still be read while this one hangs.
    explicit HeldFolder(const QString& path) {
        FolderDialog::SetBeforeRead(
            m_calls.Hook([path](const QString& read) { return read == path; }));
    }
    // The hook is taken away before the held calls are let go. A read that starts from then on
    // passes straight through, and only those already waiting need releasing.
    ~HeldFolder() {
        FolderDialog::SetBeforeRead({});
        m_calls.Release();
    }
    void Release() { m_calls.Release(); }
    // This is a running total of the calls that were held, not the number held right now: the
    // tests still expect 1 after Release(). That makes it usable as a check that a folder was not
    // read a second time.
    int Waiting() const { return m_calls.Waiting(); }

private:
    testsupport::HeldCalls m_calls;
};

TEST_F(FolderDialogTest, AFolderThatDoesNotAnswerLeavesTheDialogWorking) {
    m_fs.MakeDir("home/slow/inside");
    m_fs.MakeDir("home/fast/one");
    struct Way {
        const char* what;
        std::function<void(FolderDialog*)> close;
    };
    const Way ways[] = {
        {"Esc", [](FolderDialog* d) { QTest::keyClick(d->tvwFolders, Qt::Key_Escape); }},
        {"取消", [](FolderDialog* d) { QTest::mouseClick(d->cmdCancel, Qt::LeftButton); }},
        {"the close box",
         [](FolderDialog* d) {
             // Synchronous delivery has the close event handled before the call returns, as if the
             // window system had sent it, and so takes the same path as a click on the window's
             // own close box.
             QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
                 d->windowHandle());
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        HeldFolder held(Home("slow"));
        const QString chosen = Browse([&](FolderDialog* d) {
            QTreeWidget* tree = d->tvwFolders;
            SelectFolder(tree, {"主文件夹", "slow"});
            QTreeWidgetItem* slow = FindItem(tree, {"主文件夹", "slow"});
            QTest::keyClick(tree, Qt::Key_Right);
            // Waits until the reader really sits in the hook. Measuring sooner could pass merely
            // because the read had not begun.
            ASSERT_TRUE(QTest::qWaitFor([&] { return held.Waiting() == 1; }));

            // The event loop runs and the dialog paints while the folder is being read.
            int ticks = 0;
            QTimer timer;
            timer.setInterval(5);
            QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
            timer.start();
            int paints = 0;
            EventCounter counter(tree->viewport(), QEvent::Paint, &paints);
            tree->viewport()->update();
            QTest::qWait(200);
            // A 5 ms timer can fire about 40 times in 200 ms. Asking for more than 10 leaves room
            // for a slow machine but still fails if the user interface thread is blocked by the
            // read.
            EXPECT_GT(ticks, 10);
            EXPECT_GT(paints, 0);
            // It stays closed, also when asked again; no second reader is started.
            EXPECT_FALSE(slow->isExpanded());
            EXPECT_EQ(slow->childCount(), 0);
            QTest::keyClick(tree, Qt::Key_Right);
            QTest::keyClick(tree, Qt::Key_Left);
            QTest::keyClick(tree, Qt::Key_Right);
            EXPECT_FALSE(slow->isExpanded());
            EXPECT_EQ(held.Waiting(), 1);

            // Another folder opens meanwhile.
            SelectFolder(tree, {"主文件夹", "fast", "one"});
            EXPECT_EQ(ChildTexts(FindItem(tree, {"主文件夹", "fast"})), QStringList({"one"}));
            way.close(d);
        });
        EXPECT_TRUE(m_shown);
        EXPECT_EQ(chosen, QString());
        // The answer that comes after the dialog is gone goes nowhere.
        held.Release();
        QTest::qWait(50);
    }
}

TEST_F(FolderDialogTest, AFolderOnAMountThatStallsInTheKernelLeavesTheDialogWorking) {
    testsupport::StalledMount mount("/slow");
    if (!mount.Mounted()) {
        GTEST_SKIP() << "no user-space file system can be mounted here";
    }
    // The dialog is built directly with a single root, the stalled mount, under the label "mount";
    // the mount table of the fixture is not used. The mount is declared before the dialog and so
    // is destroyed after it.
    FolderDialog dialog(&m_owner, kInstruction,
                        {{QString::fromStdString(mount.Path()), QStringLiteral("mount"), {}}});
    // open() returns at once, unlike BrowseForFolder, so the test can drive the dialog from its
    // own body and needs neither Browse() nor its timers.
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTreeWidget* tree = dialog.tvwFolders;
    SelectFolder(tree, {"mount", "slow"});
    QTreeWidgetItem* slow = FindItem(tree, {"mount", "slow"});
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    QTest::keyClick(tree, Qt::Key_Right);
    QTest::qWait(300);
    EXPECT_GT(ticks, 20) << "the event loop did not run while the folder was opened";
    EXPECT_FALSE(slow->isExpanded());
    SelectFolder(tree, {"mount", "fast", "one"});
    QTest::keyClick(tree, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(FolderDialogTest, AFolderHeldUpOpensWithItsSubfoldersWhenTheyCome) {
    // Made in the order b, a, so that the expected list "a", "b" shows the subfolders are sorted
    // and not merely given in the order they were created.
    m_fs.MakeDir("home/slow/b");
    m_fs.MakeDir("home/slow/a");
    HeldFolder held(Home("slow"));
    const QString chosen = Browse([&](FolderDialog* d) {
        QTreeWidget* tree = d->tvwFolders;
        SelectFolder(tree, {"主文件夹", "slow"});
        QTreeWidgetItem* slow = FindItem(tree, {"主文件夹", "slow"});
        QTest::keyClick(tree, Qt::Key_Right);
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.Waiting() == 1; }));
        QTest::qWait(50);
        EXPECT_FALSE(slow->isExpanded());
        held.Release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return slow->isExpanded(); }));
        EXPECT_EQ(ChildTexts(slow), QStringList({"a", "b"}));
        // Closing and opening it again reads nothing more.
        QTest::keyClick(tree, Qt::Key_Left);
        EXPECT_FALSE(slow->isExpanded());
        QTest::keyClick(tree, Qt::Key_Right);
        EXPECT_TRUE(slow->isExpanded());
        EXPECT_EQ(ChildTexts(slow), QStringList({"a", "b"}));
        // The total is still 1 after closing and opening again, so the second opening used the
        // items already in the tree.
        EXPECT_EQ(held.Waiting(), 1);
        SelectFolder(tree, {"主文件夹", "slow", "b"});
        QTest::keyClick(tree, Qt::Key_Return);
    });
    EXPECT_TRUE(m_shown);
    EXPECT_EQ(chosen, Home("slow/b"));
}

// The ways a user opens and closes a folder of the tree: each toggles it.
struct Toggle {
    const char* what;
    std::function<void(QTreeWidget*, QTreeWidgetItem*)> act;
};

const std::vector<Toggle>& Toggles() {
    static const std::vector<Toggle> toggles = {
        {"the arrow keys",
         [](QTreeWidget* tree, QTreeWidgetItem* item) {
             ClickItem(tree, item);
             // The key follows the state the item is in. While a read is held up the item stays
             // closed, so each further toggle sends Right again, which is a repeated request to
             // open.
             QTest::keyClick(tree, item->isExpanded() ? Qt::Key_Left : Qt::Key_Right);
         }},
        {"a double-click",
         [](QTreeWidget* tree, QTreeWidgetItem* item) {
             // As the window system delivers one: a click, then the second press as a
             // double-click.
             tree->scrollToItem(item);
             // The rectangle is taken after scrolling because it is in viewport coordinates, which
             // the scrolling changes.
             const QPoint centre = tree->visualItemRect(item).center();
             QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre);
             QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, centre);
         }},
        {"a click on the branch mark",
         [](QTreeWidget* tree, QTreeWidgetItem* item) {
             tree->scrollToItem(item);
             const QRect rect = tree->visualItemRect(item);
             // The branch mark lies in the strip one indentation wide just left of the item's
             // rectangle, so half an indentation back is its middle. With an indentation of 20 and
             // a rectangle starting at 40, the click lands at x = 30.
             QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                               QPoint(rect.left() - tree->indentation() / 2, rect.center().y()));
         }},
    };
    return toggles;
}

// Counts the reads of each folder, on the reading threads.
class ReadCounter {
public:
    // The hook holds its own reference to the counts. A reading thread that is still inside the
    // hook when the ReadCounter goes away therefore writes to memory that still exists.
    ReadCounter() : m_counts(std::make_shared<Counts>()) {
        FolderDialog::SetBeforeRead([counts = m_counts](const QString& path) {
            const std::lock_guard<std::mutex> guard(counts->lock);
            ++counts->reads[path];
        });
    }
    ~ReadCounter() { FolderDialog::SetBeforeRead({}); }
    int Reads(const QString& path) const {
        // The lock is needed because the hook counts on the reading threads while the test asks
        // from its own. A path that was not read gives 0 and adds no entry to the map.
        const std::lock_guard<std::mutex> guard(m_counts->lock);
        const auto it = m_counts->reads.find(path);
        return it == m_counts->reads.end() ? 0 : it->second;
    }

private:
    struct Counts {
        std::mutex lock;
        std::map<QString, int> reads;
    };
    std::shared_ptr<Counts> m_counts;
};

// A folder is read when first opened and keeps what that read found for as long as the dialog is
// open: closing and opening it again shows its subfolders once, as they were, even when they have
// changed since; the next dialog reads them afresh.
TEST_F(FolderDialogTest, AFolderOpenedAgainShowsItsSubfoldersOnceAsFirstRead) {
    for (const Toggle& toggle : Toggles()) {
        SCOPED_TRACE(toggle.what);
        // All rounds share one fixture, and the round before left "docs" with b and c. Removing it
        // first gives each way of toggling the same start, a and b.
        enginetest::RemoveTree(Home("docs").toStdString());
        m_fs.MakeDir("home/docs/a");
        m_fs.MakeDir("home/docs/b");
        ReadCounter counter;
        Browse([&](FolderDialog* d) {
            QTreeWidget* tree = d->tvwFolders;
            SelectFolder(tree, {"主文件夹"});
            ASSERT_TRUE(OpenCurrent(tree, FindItem(tree, {"主文件夹"})));
            QTreeWidgetItem* docs = FindItem(tree, {"主文件夹", "docs"});
            ASSERT_NE(docs, nullptr);
            toggle.act(tree, docs);
            ASSERT_TRUE(QTest::qWaitFor([&] { return docs->isExpanded(); }));
            EXPECT_EQ(ChildTexts(docs), QStringList({"a", "b"}));

            // From here the disk holds b and c while the tree was filled with a and b. If the
            // folder were read again on reopening, the list would change and the read count would
            // be 2.
            enginetest::RemoveTree(Home("docs/a").toStdString());
            m_fs.MakeDir("home/docs/c");
            toggle.act(tree, docs);
            EXPECT_FALSE(docs->isExpanded());
            toggle.act(tree, docs);
            EXPECT_TRUE(docs->isExpanded()) << "opens at once, with nothing to read";
            QTest::qWait(50);
            EXPECT_EQ(ChildTexts(docs), QStringList({"a", "b"}));
            EXPECT_EQ(counter.Reads(Home("docs")), 1);
            d->cmdCancel->click();
        });
        EXPECT_TRUE(m_shown);
        Browse([&](FolderDialog* d) {
            QTreeWidget* tree = d->tvwFolders;
            SelectFolder(tree, {"主文件夹", "docs"});
            ASSERT_TRUE(OpenCurrent(tree, FindItem(tree, {"主文件夹", "docs"})));
            // The second dialog has no items from the first, so it reads the folder as it is now
            // and shows b and c.
            EXPECT_EQ(ChildTexts(FindItem(tree, {"主文件夹", "docs"})), QStringList({"b", "c"}));
            d->cmdCancel->click();
        });
        EXPECT_TRUE(m_shown);
    }
}

// Opening a folder again and again while its first read is held up starts no second read; when
// the read comes the folder opens with what it found then, once, and stays read.
TEST_F(FolderDialogTest, AFolderHeldUpIsReadOnceHoweverOftenItIsOpened) {
    for (const Toggle& toggle : Toggles()) {
        SCOPED_TRACE(toggle.what);
        enginetest::RemoveTree(Home("slow").toStdString());
        m_fs.MakeDir("home/slow/b");
        m_fs.MakeDir("home/slow/a");
        HeldFolder held(Home("slow"));
        Browse([&](FolderDialog* d) {
            QTreeWidget* tree = d->tvwFolders;
            SelectFolder(tree, {"主文件夹"});
            ASSERT_TRUE(OpenCurrent(tree, FindItem(tree, {"主文件夹"})));
            QTreeWidgetItem* slow = FindItem(tree, {"主文件夹", "slow"});
            ASSERT_NE(slow, nullptr);
            toggle.act(tree, slow);
            ASSERT_TRUE(QTest::qWaitFor([&] { return held.Waiting() == 1; }));
            for (int i = 0; i < 3; ++i) {
                toggle.act(tree, slow);
                EXPECT_FALSE(slow->isExpanded()) << i;
                EXPECT_EQ(slow->childCount(), 0) << i;
            }
            // What the read finds is what the folder holds when it is read.
            m_fs.MakeDir("home/slow/c");
            QTest::qWait(50);
            EXPECT_EQ(held.Waiting(), 1) << "a second read was started";
            held.Release();
            ASSERT_TRUE(QTest::qWaitFor([&] { return slow->isExpanded(); }));
            QTest::qWait(50);
            EXPECT_EQ(ChildTexts(slow), QStringList({"a", "b", "c"}));

            toggle.act(tree, slow);
            EXPECT_FALSE(slow->isExpanded());
            toggle.act(tree, slow);
            EXPECT_TRUE(slow->isExpanded());
            QTest::qWait(50);
            EXPECT_EQ(ChildTexts(slow), QStringList({"a", "b", "c"}));
            EXPECT_EQ(held.Waiting(), 1);
            d->cmdCancel->click();
        });
        EXPECT_TRUE(m_shown);
    }
}

// The folder dialog's reads go to the window's pool of threads, which is small; a read held up
// holds its own thread, and a folder whose read is still out is not read a second time.
class FolderDialogThreads : public FolderDialogTest {
protected:
    // These tests count threads, so work left in the shared pool by an earlier test would spoil
    // the numbers. The pool is required to be idle both before and after each test.
    FolderDialogThreads() { EXPECT_TRUE(testsupport::PoolIdle()); }
    // Runs also after a test that stopped at a failed ASSERT, so it undoes everything itself:
    // threads may start again, the hook is gone, and only then are the held reads released.
    // Waiting for an idle pool before the release could not succeed while a read is held.
    ~FolderDialogThreads() override {
        toolkit::OffThread::FailThreadStarts(false);
        FolderDialog::SetBeforeRead({});
        m_held.Release();
        EXPECT_TRUE(testsupport::PoolIdle());
    }

    static int PoolThreads() { return toolkit::OffThread::Shared().Threads(); }

    // Holds the reads of the folders whose paths start so.
    void Hold(const QString& start) {
        FolderDialog::SetBeforeRead(
            m_held.Hook([start](const QString& path) { return path.startsWith(start); }));
    }

    testsupport::HeldCalls m_held;
};

// One folder that does not answer, opened in 20 dialogs one after another: one read, one thread;
// the 20th dialog, still open when the read comes, is the one that opens it.
TEST_F(FolderDialogThreads, AHeldFolderOpenedInTwentyDialogsHoldsOneThread) {
    m_fs.MakeDir("home/slow/inside");
    const int before = testsupport::ProcessThreads();
    Hold(Home("slow"));
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        Browse([&](FolderDialog* d) {
            QTreeWidget* tree = d->tvwFolders;
            SelectFolder(tree, {"主文件夹", "slow"});
            QTreeWidgetItem* slow = FindItem(tree, {"主文件夹", "slow"});
            QTest::keyClick(tree, Qt::Key_Right);
            // Only the first dialog starts the read. In later rounds the total is already 1, so
            // waiting for it would prove nothing.
            if (i == 0) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return m_held.Waiting() == 1; }));
            }
            // The drive questions of the dialog's roots come and go; the read stays.
            ASSERT_TRUE(QTest::qWaitFor([&] { return PoolThreads() == 1; }));
            EXPECT_EQ(m_held.Waiting(), 1) << "the folder was read again";
            EXPECT_LE(testsupport::ProcessThreads(), before + 1);
            EXPECT_FALSE(slow->isExpanded());
            // The first 19 dialogs close with the read still out. The last one releases it and
            // must open the folder, although the read was started for a dialog that is long gone.
            if (i < 19) {
                d->cmdCancel->click();
                return;
            }
            m_held.Release();
            ASSERT_TRUE(QTest::qWaitFor([&] { return slow->isExpanded(); }));
            EXPECT_EQ(ChildTexts(slow), QStringList({"inside"}));
            d->cmdCancel->click();
        });
        ASSERT_TRUE(m_shown);
    }
    EXPECT_EQ(m_held.Waiting(), 1);
    EXPECT_EQ(m_held.Late(), 0);
}

// 300 folders that do not answer, opened in one dialog: the pool's threads and no more, each
// folder read once; when they answer, the reads waiting their turn run, and every folder opens.
TEST_F(FolderDialogThreads, ThreeHundredHeldFoldersHoldAtMostThePool) {
    constexpr int kFolders = 300;
    for (int i = 0; i < kFolders; ++i) {
        // The number is padded to three digits, 7 giving "s007", so that the sorted order is the
        // numeric one and child(i) is the folder made in round i.
        m_fs.MakeDir(QStringLiteral("home/held/s%1/sub").arg(i, 3, 10, QLatin1Char('0')));
    }
    const int most = toolkit::OffThread::Shared().MaxThreads();
    ASSERT_LE(most, 8);
    const int before = testsupport::ProcessThreads();
    Hold(Home("held/s"));
    Browse([&](FolderDialog* d) {
        QTreeWidget* tree = d->tvwFolders;
        SelectFolder(tree, {"主文件夹", "held"});
        QTreeWidgetItem* held = FindItem(tree, {"主文件夹", "held"});
        ASSERT_TRUE(OpenCurrent(tree, held));
        ASSERT_EQ(held->childCount(), kFolders);
        ClickItem(tree, held->child(0));
        for (int i = 0; i < kFolders; ++i) {
            ASSERT_EQ(tree->currentItem(), held->child(i));
            // Right asks for the folder to be opened and Down goes to the next one. This works
            // only because a held folder stays closed and childless; otherwise Down would enter
            // its first child, which the ASSERT at the top of the loop would catch.
            QTest::keyClick(tree, Qt::Key_Right);
            QTest::keyClick(tree, Qt::Key_Down);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_held.Waiting() == most; }));
        // Reaching the limit is not enough. The pause gives a read beyond the limit time to start,
        // so that the checks after it would see it.
        QTest::qWait(50);
        EXPECT_EQ(m_held.Waiting(), most);
        EXPECT_EQ(PoolThreads(), most);
        EXPECT_LE(testsupport::ProcessThreads(), before + most);
        // The dialog works meanwhile: a folder closes and opens again with nothing to read.
        SelectFolder(tree, {"主文件夹"});
        QTest::keyClick(tree, Qt::Key_Left);
        EXPECT_FALSE(FindItem(tree, {"主文件夹"})->isExpanded());
        QTest::keyClick(tree, Qt::Key_Right);
        EXPECT_TRUE(FindItem(tree, {"主文件夹"})->isExpanded());

        m_held.Release();
        // Since the total includes released calls, reaching 300 means that every folder's read has
        // come through the hook, with the pool's few threads taking the waiting ones in turn. More
        // than 300 would mean that some folder was read twice.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_held.Waiting() == kFolders; }, 10000));
        ASSERT_TRUE(testsupport::PoolIdle());
        for (int i = 0; i < kFolders; ++i) {
            EXPECT_TRUE(held->child(i)->isExpanded()) << i;
            EXPECT_EQ(ChildTexts(held->child(i)), QStringList({"sub"})) << i;
        }
        d->cmdCancel->click();
    });
    EXPECT_TRUE(m_shown);
    EXPECT_EQ(m_held.Waiting(), kFolders) << "each folder read once";
    EXPECT_EQ(m_held.Late(), 0);
}

// Reads still waiting their turn when their dialog closes are not made.
TEST_F(FolderDialogThreads, ReadsWaitingWhenTheDialogClosesAreNotMade) {
    constexpr int kFolders = 12;
    for (int i = 0; i < kFolders; ++i) {
        m_fs.MakeDir(QStringLiteral("home/held/s%1").arg(i, 2, 10, QLatin1Char('0')));
    }
    const int most = toolkit::OffThread::Shared().MaxThreads();
    // There must be more folders than threads, or no read would be left waiting for its turn and
    // the test would show nothing.
    ASSERT_LT(most, kFolders);
    Hold(Home("held/s"));
    Browse([&](FolderDialog* d) {
        QTreeWidget* tree = d->tvwFolders;
        SelectFolder(tree, {"主文件夹", "held"});
        QTreeWidgetItem* held = FindItem(tree, {"主文件夹", "held"});
        ASSERT_TRUE(OpenCurrent(tree, held));
        ClickItem(tree, held->child(0));
        for (int i = 0; i < kFolders; ++i) {
            QTest::keyClick(tree, Qt::Key_Right);
            QTest::keyClick(tree, Qt::Key_Down);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_held.Waiting() == most; }));
        d->cmdCancel->click();
    });
    EXPECT_TRUE(m_shown);
    // Released only after the dialog has closed. Earlier, the freed threads would have taken up
    // the waiting reads while these were still wanted.
    m_held.Release();
    EXPECT_TRUE(testsupport::PoolIdle());
    // The total has not grown since the close. With a pool of 8, for example, 8 reads were started
    // and the other 4 were dropped without reaching the hook.
    EXPECT_EQ(m_held.Waiting(), most);
}

// With no thread to be had the folder stays closed and unread; opened again once threads can be
// had, it is read and opens.
TEST_F(FolderDialogThreads, AFolderWhoseThreadCannotStartOpensLater) {
    m_fs.MakeDir("home/docs/a");
    ReadCounter counter;
    Browse([&](FolderDialog* d) {
        QTreeWidget* tree = d->tvwFolders;
        // The dialog's questions about its drives have to finish first, so that the failing thread
        // starts set up below meet only the read of the home folder.
        ASSERT_TRUE(testsupport::PoolIdle());
        QTreeWidgetItem* home = FindItem(tree, {"主文件夹"});
        ClickItem(tree, home);
        toolkit::OffThread::FailThreadStarts(true);
        // Tried twice because a failed start must not leave the folder marked as being read; if it
        // did, the later attempt would be ignored as a repeated request and the folder could not
        // be opened any more.
        for (int i = 0; i < 2; ++i) {
            QTest::keyClick(tree, Qt::Key_Right);
            QTest::qWait(50);
            EXPECT_FALSE(home->isExpanded()) << i;
            EXPECT_EQ(home->childCount(), 0) << i;
            EXPECT_EQ(home->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator) << i;
        }
        EXPECT_EQ(counter.Reads(Home()), 0);
        toolkit::OffThread::FailThreadStarts(false);
        ASSERT_TRUE(OpenCurrent(tree, home));
        EXPECT_TRUE(home->isExpanded());
        EXPECT_EQ(ChildTexts(home), QStringList({"docs"}));
        EXPECT_EQ(counter.Reads(Home()), 1);
        d->cmdCancel->click();
    });
    EXPECT_TRUE(m_shown);
}

// The same on a mount that does not answer in the kernel: one thread however many dialogs open
// its folder.
TEST_F(FolderDialogThreads, AFolderStalledInTheKernelHoldsOneThreadForTwentyDialogs) {
    testsupport::StalledMount mount("/slow");
    if (!mount.Mounted()) {
        GTEST_SKIP() << "no user-space file system can be mounted here";
    }
    const int before = testsupport::ProcessThreads();
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        FolderDialog dialog(&m_owner, kInstruction,
                            {{QString::fromStdString(mount.Path()), QStringLiteral("mount"), {}}});
        dialog.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QTreeWidget* tree = dialog.tvwFolders;
        SelectFolder(tree, {"mount", "slow"});
        QTest::keyClick(tree, Qt::Key_Right);
        // No hook counts the reads here, as the stall is in the file system itself. The single
        // busy thread is what shows that later dialogs do not start another read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return PoolThreads() == 1; }));
        EXPECT_FALSE(FindItem(tree, {"mount", "slow"})->isExpanded());
        EXPECT_LE(testsupport::ProcessThreads(), before + 1);
        QTest::keyClick(tree, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
    }
    // The stalled read has to be let go before the pool can become idle, which is checked here and
    // again in the fixture's destructor.
    mount.Release();
    EXPECT_TRUE(testsupport::PoolIdle());
}

// The roots come from the mount table at once, each drive with its kind's picture; the answers
// of the questions asked on a thread settle them: a file bound over a file goes, a removable
// disk gets its picture.
TEST_F(FolderDialogTest, TheDrivesAreSettledWhenTheirAnswersCome) {
    m_fs.Write("hosts", "127.0.0.1 localhost\n");
    // The mount at /media/stick has the device number 8:17. The link sys/dev/block/8:17 leads to
    // the partition folder sdb1, and the "removable" file holding 1 lies in its parent sdb, so the
    // answer is found by going from the partition to its disk.
    m_fs.Write("sys/devices/usb1/1-1/block/sdb/removable", "1\n");
    m_fs.Write("sys/devices/usb1/1-1/block/sdb/sdb1/partition", "1\n");
    m_fs.Link(m_fs.Path("sys/devices/usb1/1-1/block/sdb/sdb1"), "sys/dev/block/8:17");
    m_fs.Write("mountinfo", "29 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                            "50 29 8:2 /etc/hosts " +
                                m_fs.Path("hosts").toUtf8() +
                                " rw - ext4 /dev/sda2 rw\n"
                                "51 29 8:17 / /media/stick rw - vfat /dev/sdb1 rw\n");
    const auto picture = [](const QTreeWidgetItem* item) {
        return item->icon(0).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const auto drive = [](const char* key) {
        return resources::Picture(QString::fromLatin1(key))
            .toImage()
            .convertToFormat(QImage::Format_ARGB32);
    };
    testsupport::HeldCalls held;
    // Holds every question about a drive, which keeps the tree in its first state, built from the
    // mount table alone, long enough to be examined.
    modBrowse::SetBeforeAsk(held.StdHook([](const QString&) { return true; }));
    Browse([&](FolderDialog* d) {
        QTreeWidget* tree = d->tvwFolders;
        EXPECT_EQ(TopTexts(tree),
                  QStringList({"主文件夹", "/", m_fs.Path("hosts"), "/media/stick"}));
        for (int i = 1; i < 4; ++i) {
            EXPECT_EQ(picture(tree->topLevelItem(i)), drive("drive1")) << i;
        }
        // One question for each of the three mounts; the home item causes none.
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.Waiting() == 3; }));
        // Chosen meanwhile, the file goes, and nothing is chosen then.
        SelectFolder(tree, {m_fs.Path("hosts")});
        EXPECT_TRUE(d->cmdOK->isEnabled());
        EXPECT_EQ(d->SelectedFolder(), m_fs.Path("hosts"));
        held.Release();
        ASSERT_TRUE(testsupport::PoolIdle());
        // With the file gone, /media/stick moves from index 3 to index 2, and its picture is now
        // the one for a removable disk. The item that was selected has been removed, so the choice
        // is empty and OK is disabled again.
        EXPECT_EQ(TopTexts(tree), QStringList({"主文件夹", "/", "/media/stick"}));
        EXPECT_EQ(picture(tree->topLevelItem(1)), drive("drive1"));
        EXPECT_EQ(picture(tree->topLevelItem(2)), drive("dirve2"));
        EXPECT_FALSE(d->cmdOK->isEnabled());
        EXPECT_EQ(d->SelectedFolder(), QString());
        d->cmdCancel->click();
    });
    // The hook was made from the local "held", so it is taken away before the test ends and does
    // not reach the dialogs of later tests.
    modBrowse::SetBeforeAsk({});
    EXPECT_TRUE(m_shown);
    EXPECT_EQ(held.Late(), 0);
}

TEST_F(FolderDialogTest, ConfirmingGivesTheFolderWithoutATrailingSeparator) {
    m_fs.MakeDir("home/报告 2026/季度");
    m_fs.MakeDir("disk/Music");
    struct Case {
        QStringList texts;
        bool enter; // Enter, or a click on 确定
        QString expected;
    };
    // The root is the one folder whose path is itself a separator, so "/" has to come back
    // unchanged by either way of confirming. The other cases show that no separator is added at
    // the end and none doubled where a name is joined to a root.
    const std::vector<Case> cases = {
        {{"主文件夹", "报告 2026", "季度"}, true, Home("报告 2026/季度")},
        {{"主文件夹", "报告 2026"}, false, Home("报告 2026")},
        {{"主文件夹"}, true, Home()},
        {{"/"}, false, "/"},
        {{"/"}, true, "/"},
        {{m_fs.Path("disk"), "Music"}, true, m_fs.Path("disk/Music")},
    };
    for (const Case& c : cases) {
        const std::string what = c.texts.join(u'/').toStdString();
        const QString result = Browse([&](FolderDialog* d) {
            SelectFolder(d->tvwFolders, c.texts);
            EXPECT_TRUE(d->cmdOK->isEnabled()) << what;
            if (c.enter) {
                QTest::keyClick(d->tvwFolders, Qt::Key_Return);
            } else {
                QTest::mouseClick(d->cmdOK, Qt::LeftButton);
            }
        });
        EXPECT_TRUE(m_shown) << what;
        EXPECT_EQ(result.toStdString(), c.expected.toStdString()) << what;
    }
    // Holds although the cases leave folders in home, because only files are looked for.
    ExpectNothingWritten();
}

TEST_F(FolderDialogTest, CancellingGivesNothing) {
    m_fs.MakeDir("home/Documents");
    struct Case {
        const char* what;
        std::function<void(FolderDialog*)> act;
    };
    // Most of these choose a folder first, so an empty result shows that cancelling discards the
    // choice, not that there was none to return.
    const std::vector<Case> cases = {
        {"Esc", [](FolderDialog* d) { QTest::keyClick(d->tvwFolders, Qt::Key_Escape); }},
        {"Esc after choosing a folder",
         [](FolderDialog* d) {
             SelectFolder(d->tvwFolders, {"主文件夹", "Documents"});
             QTest::keyClick(d->tvwFolders, Qt::Key_Escape);
         }},
        {"取消 after choosing a folder",
         [](FolderDialog* d) {
             SelectFolder(d->tvwFolders, {"主文件夹"});
             QTest::mouseClick(d->cmdCancel, Qt::LeftButton);
         }},
        {"the close box after choosing a folder",
         [](FolderDialog* d) {
             SelectFolder(d->tvwFolders, {"/"});
             d->close();
         }},
        {"Enter with nothing selected, then Esc",
         [](FolderDialog* d) {
             // OK is disabled while nothing is selected, so Enter must neither confirm nor close.
             // The Esc after it then ends the dialog, which would otherwise stay open until the
             // guard in Browse() steps in.
             QTest::keyClick(d->tvwFolders, Qt::Key_Return);
             EXPECT_TRUE(d->isVisible()) << "Enter confirms nothing while nothing is selected";
             QTest::keyClick(d->tvwFolders, Qt::Key_Escape);
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Browse(c.act), QString()) << c.what;
        EXPECT_TRUE(m_shown) << c.what;
    }
    ExpectNothingWritten();
}

TEST_F(FolderDialogTest, RemembersNothingBetweenTwoUses) {
    m_fs.MakeDir("home/Elsewhere/Deep");
    // The first run confirms a folder three levels down, so anything the dialog kept would show in
    // the second run as a selected item, an enabled OK button or an expanded folder.
    EXPECT_EQ(Browse([](FolderDialog* d) {
                  SelectFolder(d->tvwFolders, {"主文件夹", "Elsewhere", "Deep"});
                  d->cmdOK->click();
              }),
              Home("Elsewhere/Deep"));
    Browse([](FolderDialog* d) {
        QTreeWidget* tree = d->tvwFolders;
        EXPECT_EQ(tree->currentItem(), nullptr);
        EXPECT_TRUE(tree->selectedItems().isEmpty());
        EXPECT_FALSE(d->cmdOK->isEnabled());
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            EXPECT_FALSE(tree->topLevelItem(i)->isExpanded()) << i;
        }
        d->cmdCancel->click();
    });
    EXPECT_TRUE(m_shown);
    ExpectNothingWritten();
}

TEST_F(FolderDialogTest, ALongNameIsShownWholeAndScrollsSideways) {
    const QString name =
        QStringLiteral("二零二六年第一季度各部门销售报告与客户往来信函的扫描件及其附件");
    m_fs.MakeDir("home/" + name);
    Browse([&](FolderDialog* d) {
        QTreeWidget* tree = d->tvwFolders;
        SelectFolder(tree, {"主文件夹", name});
        QTreeWidgetItem* item = FindItem(tree, {"主文件夹", name});
        const int textWidth = tree->fontMetrics().horizontalAdvance(name);
        // The item lies below home, so its text starts further right than a top-level one. The
        // column has to be wider than the text and an indentation together, or the end of the name
        // would be cut.
        EXPECT_GT(tree->columnWidth(0), textWidth + tree->indentation());
        // A maximum above 0 means that the column is wider than the visible area, so the rest of
        // the name can be reached by scrolling.
        EXPECT_GT(tree->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(item->text(0), name);
        d->cmdCancel->click();
    });
    EXPECT_TRUE(m_shown);
}

} // namespace
