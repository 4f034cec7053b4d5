// The browse button: the folder dialog opened from the main window and driven as a user does.

#include "test_window_fixture.h"

#include "toolkit/ImageCombo.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <memory>

namespace window_test {
namespace {

// What the dialog was like while it was open.
struct SeenDialog {
    bool shown = false;
    QString title;
    QWidget* parent = nullptr;
};

class BrowseTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The dialog opens in the user's home: make it one of the test's own.
        m_oldHome = qgetenv("HOME");
        ASSERT_TRUE(QDir(m_dir.Path()).mkpath(QStringLiteral("home")));
        qputenv("HOME", m_dir.Path(QStringLiteral("home")).toUtf8());
        LoadAndActivate();
    }
    void TearDown() override {
        qputenv("HOME", m_oldHome);
        WindowTest::TearDown();
    }

    // Clicks cmdBrowse and acts on the dialog once it is on the screen.
    SeenDialog Browse(const std::function<void(QFileDialog*)>& act) {
        SeenDialog seen;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) {
                return;
            }
            poll.stop();
            seen.shown = true;
            seen.title = dialog->windowTitle();
            seen.parent = dialog->parentWidget();
            act(dialog);
        });
        poll.start();
        QTimer guard; // never hang the suite
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "the dialog was still open";
                dialog->reject();
            }
        });
        guard.start(10000);
        QTest::mouseClick(form->cmdBrowse, Qt::LeftButton);
        return seen;
    }

    static std::function<void(QFileDialog*)> Confirm(const QString& folder) {
        return [folder](QFileDialog* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            edit->setText(folder);
            QTest::keyClick(edit, Qt::Key_Return);
            if (dialog->isVisible()) { // a completer popup may have taken the first Enter
                QTest::keyClick(edit, Qt::Key_Return);
            }
        };
    }
    static void Cancel(QFileDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }

    bool FocusOnFind() const { return form->focusWidget() == form->cmdFind; }

    QByteArray m_oldHome;
};

TEST_F(BrowseTest, AConfirmedFolderFillsTheFolderBoxAndEnterIsReadyToSearch) {
    for (const QString& name : {QStringLiteral("docs"), QStringLiteral("报告 2026")}) {
        const QString folder = m_dir.Path(name);
        ASSERT_TRUE(QDir().mkpath(folder));
        const SeenDialog seen = Browse(Confirm(folder));
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.title, QStringLiteral("选定开始进行搜索的文件夹。"));
        EXPECT_EQ(seen.parent, form.get());
        EXPECT_EQ(form->icboDirs->Text(), folder); // no trailing separator
        EXPECT_EQ(form->icboDirs->currentIndex(), -1) << "no drive item gets selected";
        EXPECT_EQ(form->icboDirs->count(), 1) << "the drive items stay as they were";
        EXPECT_TRUE(FocusOnFind());
    }
}

TEST_F(BrowseTest, AFolderBrowsedToAfterADriveWasChosenShowsNoDrivePicture) {
    const int textLeftAlone = form->icboDirs->lineEdit()->x();
    // "/" chosen from the box's list, as a user picks it.
    form->icboDirs->showPopup();
    QAbstractItemView* list = form->icboDirs->view();
    QTRY_VERIFY(list->isVisible());
    const QRect item = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    QTRY_VERIFY(!list->isVisible());
    ASSERT_EQ(form->icboDirs->currentIndex(), 0);
    ASSERT_EQ(form->icboDirs->Text(), QStringLiteral("/"));
    ASSERT_GT(form->icboDirs->lineEdit()->x(), textLeftAlone) << "the drive's picture shows";

    const QString folder = m_dir.Path(QStringLiteral("docs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(Browse(Confirm(folder)).shown);
    EXPECT_EQ(form->icboDirs->Text(), folder);
    EXPECT_EQ(form->icboDirs->currentIndex(), -1);
    EXPECT_EQ(form->icboDirs->lineEdit()->x(), textLeftAlone) << "no picture before the text";
    EXPECT_EQ(form->icboDirs->count(), 1);
}

TEST_F(BrowseTest, TheRootKeepsItsSeparator) {
    Browse(Confirm(QStringLiteral("/")));
    EXPECT_EQ(form->icboDirs->Text(), QStringLiteral("/"));
}

TEST_F(BrowseTest, CancellingLeavesTheFolderBoxAsItWas) {
    struct Case {
        const char* what;
        std::function<void(frmMain&)> prepare;
        QString text;
        int index;
    };
    const QString typed = m_dir.Path(QStringLiteral("typed"));
    const Case cases[] = {
        {"empty", [](frmMain&) {}, QString(), -1},
        {"a drive chosen from the list", [](frmMain& f) { f.icboDirs->setCurrentIndex(0); },
         QStringLiteral("/"), 0},
        {"a typed folder", [&](frmMain& f) { f.icboDirs->SetText(typed); }, typed, -1},
    };
    for (const Case& c : cases) {
        form = NewForm();
        LoadAndActivate();
        c.prepare(*form);
        form->cboSearch->setFocus();
        const SeenDialog seen = Browse(Cancel);
        ASSERT_TRUE(seen.shown) << c.what;
        EXPECT_EQ(form->icboDirs->Text(), c.text) << c.what;
        EXPECT_EQ(form->icboDirs->currentIndex(), c.index) << c.what;
        EXPECT_TRUE(FocusOnFind()) << c.what;
    }
}

} // namespace
} // namespace window_test
