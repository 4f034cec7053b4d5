/*
 * Drives the search window as a user would, with synthetic keys and clicks, and reads back the
 * rows it shows. A fixture tree supplies files of chosen size and time, and the window is pointed
 * at a scratch directory before it loads. A search run fills in the fields, clicks the find button
 * and waits in an event loop until the buttons are usable again; the list is read after that. The
 * recorder, catcher and answerer objects hook in when constructed, so they must exist before the
 * action they observe.
 */
#include "support_search.h"

#include "resources/Resources.h"
#include "shell/FileIcon.h"
#include "toolkit/ImageCombo.h"
#include "toolkit/ListView.h"
#include "toolkit/StatusBar.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QByteArray>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace searchtest {

// The last character is cut off unchecked, so this relies on the directory's path ending in a
// separator.
std::string FixtureTree::Root() const {
    const std::string& path = m_dir.Path();
    return path.substr(0, path.size() - 1);
}

void FixtureTree::MakeFile(const std::string& relative, std::size_t size,
                           std::int64_t mtime) const {
    m_dir.MakeFile(relative, size);
    // The time is set last, because creating and filling the file would stamp it with the current
    // time.
    enginetest::SetModified(PathOf(relative), mtime);
}

void FixtureTree::Remove(const std::string& relative) const {
    ::unlink(PathOf(relative).c_str());
}

TestWindow::TestWindow() {
    resources::Init();
    EnsureIconTheme();
    QDir(m_files.Path()).mkpath(QStringLiteral("clip"));
    const QString mountInfo = m_files.Path() + QStringLiteral("/mountinfo");
    // Opening for writing is enough to create the file, so the mount list exists and is empty.
    QFile empty(mountInfo);
    empty.open(QIODevice::WriteOnly);
    empty.close();

    m_window = std::make_unique<frmMain>();
    // These paths are set between construction and Load(), so that loading already finds the
    // scratch directory's values.
    m_window->driveSources.mountInfo = QFile::encodeName(mountInfo).toStdString();
    m_window->driveSources.sysRoot = QFile::encodeName(m_files.Path()).toStdString();
    m_window->clipFolder = ClipFolder();
    m_window->Load();
    m_window->activateWindow();
    (void)QTest::qWaitForWindowActive(m_window.get());
}

TestWindow::~TestWindow() {
    // The window is taken down without being closed, so its unload handler does not end the
    // test program.
    m_window->hide();
    // Destroyed here, while the other members still exist.
    m_window.reset();
}

namespace {
// Select-all and delete come first, so an empty text leaves the field empty.
void TypeOver(QWidget* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    // Key by key; a character beyond ASCII has no key code of its own, only its text.
    for (const QChar c : text) {
        // "a" (0x61) goes as a key click, "报" (U+62A5) as bare text; a character beyond U+FFFF
        // arrives as two surrogate halves, one event each.
        if (c.unicode() < 0x80) {
            QTest::keyClick(edit, c.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}
} // namespace

void TypePattern(frmMain& window, const QString& text) {
    TypeOver(window.cboSearch->lineEdit(), text);
}

void TypeFolder(frmMain& window, const QString& text) {
    TypeOver(window.icboDirs->lineEdit(), text);
}

void SetChecked(QCheckBox* box, bool checked) {
    if (box->isChecked() != checked) {
        // A click toggles, hence the test above. It lands near the left edge because a wide check
        // box reacts only on its indicator and label, not on the blank space after them.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }
    if (box->isChecked() != checked) {
        throw std::runtime_error("check box did not follow the click");
    }
}

void RunSearch(frmMain& window, const QString& folder, const QString& pattern, bool subfolders,
               bool icons) {
    TypePattern(window, pattern);
    TypeFolder(window, folder);
    SetChecked(window.chkSubs, subfolders);
    SetChecked(window.chkLoadIcon, icons);
    QTest::mouseClick(window.cmdFind, Qt::LeftButton);
    WaitForSearchEnd(window);
}

// Returns false if a button is still disabled after timeoutMs. The search must already have greyed
// a button when this is called, otherwise it returns true at once.
bool WaitForSearchEnd(frmMain& window, int timeoutMs) {
    // As a user sees it: the buttons the search greyed are usable again.
    const auto ended = [&] {
        for (QPushButton* b :
             {window.cmdFind, window.cmdClear, window.cmdAbout, window.cmdBrowse, window.cmdExit}) {
            if (!b->isEnabled()) {
                return false;
            }
        }
        return true;
    };
    if (ended()) {
        return true;
    }
    // A loop of its own that waits for events, so that what the search posts is handled at
    // once, as the program's own loop handles it.
    QEventLoop loop;
    QTimer check;
    check.setInterval(2);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (ended()) {
            loop.quit();
        }
    });
    // The loop is the timer's context object, so a timeout still pending when this function
    // returns is dropped with it.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    // Asked again, since the loop also ends on timeout.
    return ended();
}

StatusRecorder::StatusRecorder(frmMain& window) {
    m_connection =
        QObject::connect(window.sbarMain, &toolkit::StatusBar::panelTextChanged, window.sbarMain,
                         [this](const QString& text) { m_texts.append(text); });
}

StatusRecorder::~StatusRecorder() {
    // The lambda holds this recorder's address, so the connection must not outlive it.
    QObject::disconnect(m_connection);
}

std::vector<std::vector<std::string>> ShownRows(const frmMain& window) {
    std::vector<std::vector<std::string>> rows;
    // Rows count from 1 but text columns from 0; an empty list gives no rows.
    for (int r = 1; r <= window.lvwList->Count(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < 5; ++c) {
            row.push_back(window.lvwList->Text(r, c));
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> ShownColumn(const frmMain& window, int column) {
    std::vector<std::string> texts;
    for (int r = 1; r <= window.lvwList->Count(); ++r) {
        texts.push_back(window.lvwList->Text(r, column));
    }
    return texts;
}

void ClickHeader(frmMain& window, int column) {
    QHeaderView* header = window.lvwList->header();
    // Columns count from 1 here, unlike in ShownColumn: column 1 is section 0. A section at 100
    // that is 60 wide is clicked at x = 130.
    const int logical = column - 1;
    const int x = header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

QPoint RowCenter(const frmMain& window, int row) {
    QAbstractItemModel* model = window.lvwList->model();
    const QModelIndex index = model->index(row - 1, 0);
    // Scrolling comes before measuring, because visualRect() depends on the scroll position.
    window.lvwList->scrollTo(index);
    return window.lvwList->visualRect(index).center();
}

void DoubleClickRow(frmMain& window, int row) {
    const QPoint at = RowCenter(window, row);
    QTest::mouseClick(window.lvwList->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(window.lvwList->viewport(), Qt::LeftButton, {}, at);
}

OpenCatcher::OpenCatcher() {
    // The handler is found by the name "open" at run time, so renaming that method breaks this
    // without a compile error.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
}

OpenCatcher::~OpenCatcher() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void OpenCatcher::open(const QUrl& url) {
    // The encoded path keeps every byte, also those that are not valid UTF-8.
    opened.push_back(
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
}

MessageBoxAnswerer::MessageBoxAnswerer() {
    m_timer.setInterval(20);
    // A modal box runs its own event loop, in which this timer still fires. Return presses the
    // default button, and told keeps only the latest text.
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            told = box->text();
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    m_timer.start();
}

} // namespace searchtest
