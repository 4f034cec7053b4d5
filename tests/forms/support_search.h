#pragma once

// Helpers of the search tests: fixture trees in a temporary folder, a main window that reads no
// file of the machine, typing into its boxes, and a catcher for files handed to the desktop.

#include "forms/frmMain.h"

#include "QtTestSupport.h"

#include <QObject>
#include <QPoint>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace searchtest {

// A folder tree made for one test in a temporary folder. Paths are relative to the root; file
// names are byte strings, so a name that is not valid UTF-8 can be made too.
class FixtureTree {
public:
    // The root as the user would type it: no trailing separator.
    std::string Root() const;
    QString RootText() const { return QString::fromStdString(Root()); }
    std::string PathOf(const std::string& relative) const { return m_dir / relative; }

    void MakeDir(const std::string& relative) const { m_dir.MakeFolder(relative); }
    // A file of size bytes (a hole) with the given modification time (seconds since 1970 UTC).
    void MakeFile(const std::string& relative, std::size_t size = 1,
                  std::int64_t mtime = 1700000000) const;
    void Remove(const std::string& relative) const;

private:
    enginetest::TempDir m_dir;
};

// A main window built and loaded as the program does it, but with an empty mount table and a
// clip folder of its own, so nothing of the machine shows through.
class TestWindow {
public:
    TestWindow();
    ~TestWindow();
    frmMain* operator->() const { return m_window.get(); }
    frmMain& operator*() const { return *m_window; }
    frmMain* get() const { return m_window.get(); }
    QString ClipFolder() const { return m_files.Path(QStringLiteral("clip")); }

private:
    testsupport::TempFolder m_files;
    std::unique_ptr<frmMain> m_window;
};

// Selects what the box holds and types text over it, key by key.
void TypePattern(frmMain& window, const QString& text);
void TypeFolder(frmMain& window, const QString& text);
// Waits until a search started in the window has ended, as a user sees it: its five buttons
// usable again (any message about a failure answered). False when it did not end in time.
bool WaitForSearchEnd(frmMain& window, int timeoutMs = 120000);
// Types both boxes, sets the two options by clicking them as needed, clicks cmdFind and waits
// until the search has ended.
void RunSearch(frmMain& window, const QString& folder, const QString& pattern, bool subfolders,
               bool icons = false);
// Clicks a check box until it shows the wanted state.
void SetChecked(class QCheckBox* box, bool checked);

// Every status text set from now on, in order.
class StatusRecorder {
public:
    explicit StatusRecorder(frmMain& window);
    ~StatusRecorder();
    StatusRecorder(const StatusRecorder&) = delete;
    StatusRecorder& operator=(const StatusRecorder&) = delete;
    const QStringList& Texts() const { return m_texts; }

private:
    QStringList m_texts;
    QMetaObject::Connection m_connection;
};

// What the user sees of the list: one entry of five texts per row, in the order shown.
std::vector<std::vector<std::string>> ShownRows(const frmMain& window);
std::vector<std::string> ShownColumn(const frmMain& window, int column);

// Clicks a header of the list (1-based) and double-clicks a row (1-based), as a user does.
void ClickHeader(frmMain& window, int column);
void DoubleClickRow(frmMain& window, int row);
QPoint RowCenter(const frmMain& window, int row);

// The files handed to the desktop's default program, as exact path bytes.
class OpenCatcher : public QObject {
    Q_OBJECT
public:
    OpenCatcher();
    ~OpenCatcher() override;
    std::vector<std::string> opened;

public slots:
    void open(const QUrl& url);
};

// Answers each message box the window shows with Enter, as a user would, keeping its text.
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer();
    // The text of the last box answered; empty when none came since it was cleared.
    QString told;

private:
    QTimer m_timer;
};

// Whether this build runs under AddressSanitizer or ThreadSanitizer, whose runtimes reserve
// memory, start threads and open descriptors of their own.
inline bool UnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

} // namespace searchtest
