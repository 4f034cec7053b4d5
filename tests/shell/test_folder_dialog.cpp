#include "shell/modBrowse.h"

#include "QtTestSupport.h"

#include <QApplication>
#include <QDirIterator>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

using Fixture = testsupport::TempFolder;
using testsupport::ScopedEnv;

// What the test saw of the dialog while it was open.
struct Seen {
    bool shown = false;
    QString title;
    QString directory;
    QFileDialog::Options options;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QWidget* parent = nullptr;
    bool modal = false;
};

// Runs the folder dialog and acts on it, as a user would, once it is on the screen.
QString RunDialog(QWidget* owner, const QString& title,
                  const std::function<void(QFileDialog*)>& act, Seen& seen) {
    auto poll = std::make_unique<QTimer>();
    poll->setInterval(10);
    QObject::connect(poll.get(), &QTimer::timeout, [&, timer = poll.get()] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            return;
        }
        timer->stop();
        seen.shown = true;
        seen.title = dialog->windowTitle();
        seen.directory = dialog->directory().absolutePath();
        seen.options = dialog->options();
        seen.mode = dialog->fileMode();
        seen.parent = dialog->parentWidget();
        seen.modal = dialog->isModal();
        act(dialog);
    });
    poll->start();
    // Never hang the suite: close whatever is still open after a while.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "the dialog was still open";
            dialog->reject();
        }
    });
    guard.start(10000);
    return modBrowse::BrowseForFolder(owner, title, QFileDialog::DontUseNativeDialog);
}

// Types a path into the dialog's name box and presses Enter.
std::function<void(QFileDialog*)> TypeAndConfirm(const QString& path) {
    return [path](QFileDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->setText(path);
        QTest::keyClick(edit, Qt::Key_Return);
        if (dialog->isVisible()) {
            // A completer popup may have taken the first Enter.
            QTest::keyClick(edit, Qt::Key_Return);
        }
    };
}

// Lists every file below a folder (folders themselves are not counted).
QStringList FilesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next();
    }
    return files;
}

class FolderDialog : public ::testing::Test {
protected:
    FolderDialog()
        : m_home("HOME", m_fs.Path("home").toUtf8()),
          m_config("XDG_CONFIG_HOME", m_fs.Path("config").toUtf8()),
          m_data("XDG_DATA_HOME", m_fs.Path("data").toUtf8()),
          m_cache("XDG_CACHE_HOME", m_fs.Path("cache").toUtf8()),
          m_state("XDG_STATE_HOME", m_fs.Path("state").toUtf8()) {
        for (const char* folder : {"home", "config", "data", "cache", "state"}) {
            m_fs.MakeDir(QString::fromLatin1(folder));
        }
        m_owner.resize(200, 100);
        m_owner.show();
    }

    QString Home(const QString& relative = {}) const {
        return relative.isEmpty() ? m_fs.Path("home") : m_fs.Path("home/" + relative);
    }

    void ExpectNothingWritten() const {
        for (const char* folder : {"config", "data", "cache", "state"}) {
            EXPECT_EQ(FilesBelow(m_fs.Path(QString::fromLatin1(folder))), QStringList()) << folder;
        }
        EXPECT_EQ(FilesBelow(Home()).join(u' ').toStdString(), "");
    }

    Fixture m_fs;
    ScopedEnv m_home, m_config, m_data, m_cache, m_state;
    QWidget m_owner;
};

TEST_F(FolderDialog, ConfirmingAFolderGivesItsPathWithoutTrailingSeparator) {
    m_fs.MakeDir("home/Documents/Reports");
    struct Case {
        QString typed;
        QString expected;
    };
    const std::vector<Case> cases = {
        {Home("Documents/Reports"), Home("Documents/Reports")},
        {Home("Documents/Reports/"), Home("Documents/Reports")},
        {Home("Documents"), Home("Documents")},
    };
    for (const Case& c : cases) {
        Seen seen;
        const QString result =
            RunDialog(&m_owner, "选定开始进行搜索的文件夹。", TypeAndConfirm(c.typed), seen);
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(result.toStdString(), c.expected.toStdString()) << c.typed.toStdString();
    }
    ExpectNothingWritten();
}

TEST_F(FolderDialog, ConfirmingAChineseNamedFolder) {
    m_fs.MakeDir("home/报告 2024/季度");
    Seen seen;
    const QString folder = Home("报告 2024/季度");
    const QString result = RunDialog(&m_owner, "选定", TypeAndConfirm(folder), seen);
    EXPECT_EQ(result.toStdString(), folder.toStdString());
}

TEST_F(FolderDialog, ConfirmingTheRootKeepsItsSeparator) {
    Seen seen;
    EXPECT_EQ(RunDialog(&m_owner, "选定", TypeAndConfirm("/"), seen).toStdString(), "/");
}

TEST_F(FolderDialog, CancellingGivesNothing) {
    m_fs.MakeDir("home/Documents");
    const std::vector<std::function<void(QFileDialog*)>> cancels = {
        [](QFileDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); },
        [this](QFileDialog* dialog) {
            // Typed a folder, then changed their mind.
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            edit->setText(Home("Documents"));
            QTest::keyClick(dialog, Qt::Key_Escape);
        },
        [](QFileDialog* dialog) { dialog->close(); },
    };
    for (const auto& cancel : cancels) {
        Seen seen;
        EXPECT_EQ(RunDialog(&m_owner, "选定", cancel, seen), QString());
        EXPECT_TRUE(seen.shown);
    }
    ExpectNothingWritten();
}

TEST_F(FolderDialog, OpensModalOnTheDesktopWithTheTitleForFoldersOnly) {
    m_fs.MakeDir("home/Desktop");
    Seen seen;
    RunDialog(
        &m_owner, "选定开始进行搜索的文件夹。", [](QFileDialog* d) { d->reject(); }, seen);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, QStringLiteral("选定开始进行搜索的文件夹。"));
    EXPECT_EQ(seen.directory, Home("Desktop"));
    EXPECT_EQ(seen.mode, QFileDialog::Directory);
    EXPECT_TRUE(seen.options.testFlag(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(seen.parent, &m_owner);
    EXPECT_TRUE(seen.modal);
}

TEST_F(FolderDialog, OpensAtTheDesktopTheUserDirsNameAndAtHomeWithoutOne) {
    // No desktop folder: the home folder.
    Seen seen;
    RunDialog(
        &m_owner, "t", [](QFileDialog* d) { d->reject(); }, seen);
    EXPECT_EQ(seen.directory, Home());

    // A desktop folder named in the user's folder settings.
    m_fs.MakeDir("home/桌面");
    m_fs.Write("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
    Seen named;
    RunDialog(
        &m_owner, "t", [](QFileDialog* d) { d->reject(); }, named);
    EXPECT_EQ(named.directory, Home("桌面"));
}

TEST_F(FolderDialog, RemembersNothingBetweenTwoUses) {
    m_fs.MakeDir("home/Desktop");
    m_fs.MakeDir("home/Elsewhere/Deep");
    Seen first;
    EXPECT_EQ(RunDialog(&m_owner, "t", TypeAndConfirm(Home("Elsewhere/Deep")), first),
              Home("Elsewhere/Deep"));
    Seen second;
    RunDialog(
        &m_owner, "t", [](QFileDialog* d) { d->reject(); }, second);
    EXPECT_EQ(second.directory, Home("Desktop"));
    ExpectNothingWritten();
}

TEST_F(FolderDialog, AFileCannotBeConfirmed) {
    m_fs.MakeDir("home/Desktop");
    m_fs.Write("home/Desktop/notes.txt", "x");
    Seen seen;
    const QString result = RunDialog(
        &m_owner, "t",
        [](QFileDialog* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            edit->setText(QStringLiteral("notes.txt"));
            QTest::keyClick(edit, Qt::Key_Return);
            // Still open: give up.
            QTimer::singleShot(50, dialog, [dialog] {
                if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                    box && box != dialog) {
                    box->reject();
                }
                dialog->reject();
            });
        },
        seen);
    EXPECT_EQ(result, QString());
}

} // namespace
