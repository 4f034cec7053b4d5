// Builds the main window, types a folder and a pattern, clicks the search button and prints what
// it cost: time to the summary, rows, the longest time the window went without painting, memory
// per row, sorting time per column and start-up to the first paint.
//
// Usage: vespra_bench_window DIR PATTERN [--icons] [--flat] [--paste] [--no-sort] [--drop-caches]
//                            [--stall FOLDER MS] [--clip DIR] [--shot-mid PNG] [--shot-after PNG]
//                            [--size WxH] [--dialog-stall MS]
// Runs offscreen unless a display is set. --paste puts the pattern into its box at once, as a
// paste does (a pattern of thousands of characters would take long to type key by key);
// --no-sort leaves out the sorting. --drop-caches empties the kernel's caches just before the
// click (root only) for a cold search. --stall holds the reader of FOLDER (its path as the walk
// reaches it) for MS milliseconds, as a network mount that stops answering would. --clip
// opens the clip of that folder; the two shots grab the screen mid-search (at the fifth folder
// listed by itself, after the clip has played a while) and after the summary, for the
// documentation. --dialog-stall opens the folder dialog over DIR instead of searching, DIR's
// reading held up for MS milliseconds, and prints how long the event loop went without running.

#include "app/Startup.h"
#include "engine/readers/FolderReaders.h"
#include "forms/frmMain.h"
#include "resources/Resources.h"
#include "shell/FileIcon.h"
#include "shell/FolderDialog.h"
#include "toolkit/Animation.h"
#include "toolkit/ImageCombo.h"
#include "toolkit/ListView.h"
#include "toolkit/StatusBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// CPU seconds of this thread, which other work on the machine does not lengthen.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU seconds of the whole process, the reader threads included.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The most memory the process has held since the last ResetPeak(), from VmHWM.
long PeakRssBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long kb = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> kb;
            return kb * 1024;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5\n";
}

long RssBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Records when anything in one window last painted, and the longest gap between paints.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* window) : m_window(window) {}

    void Start() {
        m_active = true;
        m_start = m_last = Clock::now();
        m_longest = {};
        m_paints = 0;
    }
    void Stop() {
        Note(Clock::now());
        m_active = false;
    }
    bool Painted() const { return m_first != Clock::time_point{}; }
    Clock::time_point FirstPaint() const { return m_first; }
    double LongestGapMs() const { return Ms(m_longest); }
    double LongestGapEndMs() const { return Ms(m_longestEnd - m_start); } // since Start()
    long Paints() const { return m_paints; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == m_window) {
            const auto now = Clock::now();
            if (!Painted()) {
                m_first = now;
            }
            if (m_active) {
                Note(now);
                ++m_paints;
            }
        }
        return false;
    }

private:
    void Note(Clock::time_point now) {
        if (now - m_last > m_longest) {
            m_longest = now - m_last;
            m_longestEnd = now;
        }
        m_last = now;
    }

    QWidget* m_window;
    bool m_active = false;
    Clock::time_point m_first{};
    Clock::time_point m_last{};
    Clock::time_point m_start{};
    Clock::time_point m_longestEnd{};
    Clock::duration m_longest{};
    long m_paints = 0;
};

void TypeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    // Key by key; a character beyond ASCII has no key code of its own, only its text.
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(edit, c.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    startup::FitAddressSpaceLimit();
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DIR PATTERN [--icons] [--flat] [--paste] [--no-sort]\n",
                     argv[0]);
        return 2;
    }
    bool icons = false;
    bool subfolders = true;
    bool paste = false;
    bool sort = true;
    bool dropCaches = false; // a cold search: the kernel's caches emptied just before the click
    QString clipFolder;
    QString shotMid;
    QString shotAfter;
    int dialogStallMs = 0;
    int width = 0;
    int height = 0;
    for (int i = 3; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--icons") == 0) {
            icons = true;
        } else if (std::strcmp(argv[i], "--flat") == 0) {
            subfolders = false;
        } else if (std::strcmp(argv[i], "--paste") == 0) {
            paste = true;
        } else if (std::strcmp(argv[i], "--no-sort") == 0) {
            sort = false;
        } else if (std::strcmp(argv[i], "--drop-caches") == 0) {
            dropCaches = true;
        } else if (std::strcmp(argv[i], "--stall") == 0 && i + 2 < argc) {
            const std::string stalled = argv[++i];
            const auto ms = std::chrono::milliseconds(std::atoi(argv[++i]));
            platform::FolderReaders::SetBeforeRead([stalled, ms](std::string_view path) {
                if (path == stalled || path == stalled + "/") {
                    std::this_thread::sleep_for(ms);
                }
            });
        } else if (std::strcmp(argv[i], "--dialog-stall") == 0 && hasValue) {
            dialogStallMs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--clip") == 0 && hasValue) {
            clipFolder = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--shot-mid") == 0 && hasValue) {
            shotMid = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--shot-after") == 0 && hasValue) {
            shotAfter = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--size") == 0 && hasValue) {
            std::sscanf(argv[++i], "%dx%d", &width, &height);
        }
    }
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString pattern = QString::fromLocal8Bit(argv[2]);

    startup::SubstituteFonts();
    QApplication app(argc, argv);
    startup::KeepPaintingThreads();
    EnsureIconTheme();
    resources::Init();

    // Start-up: from creating the window to its first paint.
    const auto created = Clock::now();
    frmMain window;
    PaintWatch watch(&window);
    app.installEventFilter(&watch);
    if (!clipFolder.isEmpty()) {
        window.clipFolder = clipFolder;
    }
    window.Load();
    while (!watch.Painted() && Clock::now() - created < std::chrono::seconds(10)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const double startupMs = Ms(watch.FirstPaint() - created);

    if (dialogStallMs > 0) {
        // The folder dialog with DIR at its top, DIR's reading held up as a mount that does not
        // answer holds it: the longest wait of a 5 ms timer while the folder is opened.
        modBrowse::FolderDialog::SetBeforeRead([folder, dialogStallMs](const QString& path) {
            if (path == folder) {
                std::this_thread::sleep_for(std::chrono::milliseconds(dialogStallMs));
            }
        });
        modBrowse::FolderDialog dialog(&window, QStringLiteral("选定开始进行搜索的文件夹。"),
                                       {{folder, folder, QIcon()}});
        dialog.open();
        QTreeWidgetItem* top = dialog.tvwFolders->topLevelItem(0);
        Clock::time_point last = Clock::now();
        Clock::duration longest{};
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            longest = std::max(longest, now - last);
            last = now;
        });
        tick.start();
        const auto asked = Clock::now();
        dialog.tvwFolders->setCurrentItem(top);
        QTest::keyClick(dialog.tvwFolders, Qt::Key_Right);
        while (!top->isExpanded() &&
               Clock::now() - asked < std::chrono::milliseconds(dialogStallMs + 10000)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const auto opened = Clock::now();
        tick.stop();
        longest = std::max(longest, opened - last);
        std::printf("dialog_open_s %.3f\n", Ms(opened - asked) / 1000.0);
        std::printf("dialog_subfolders %d\n", top->childCount());
        std::printf("dialog_timer_gap_ms %.1f\n", Ms(longest));
        std::fflush(stdout);
        std::_Exit(0);
    }

    if (paste) {
        TypeInto(window.cboSearch->lineEdit(), QString());
        window.cboSearch->lineEdit()->insert(pattern);
    } else {
        TypeInto(window.cboSearch->lineEdit(), pattern);
    }
    TypeInto(window.icboDirs->lineEdit(), folder);
    window.chkSubs->setChecked(subfolders);
    window.chkLoadIcon->setChecked(icons);
    if (width > 0 && height > 0) {
        window.resize(width, height);
        window.CenterOnScreen();
    }
    auto grab = [&window](const QString& file) {
        const QPixmap shot = window.screen()->grabWindow(window.winId());
        if (!shot.save(file)) {
            std::fprintf(stderr, "cannot write %s (%dx%d)\n", file.toLocal8Bit().constData(),
                         shot.width(), shot.height());
        }
    };
    int listed = 0;
    if (!shotMid.isEmpty()) {
        window.onFolderEntered = [&](std::string_view) {
            if (!window.sbarMain->PanelText().startsWith(QStringLiteral("搜索目录:")) ||
                ++listed != 5) {
                return;
            }
            // Let the clip play and the status bar show its latest text (the search itself
            // paints it only at its own pace) as a user would see them.
            const bool statusUpdates = window.sbarMain->updatesEnabled();
            window.sbarMain->setUpdatesEnabled(true);
            const auto until = Clock::now() + std::chrono::milliseconds(700);
            while (Clock::now() < until) {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
            }
            grab(shotMid);
            std::fprintf(stderr, "mid-search shot: clip %s, frame %d\n",
                         window.aniVespra->IsPlaying() ? "playing" : "not playing",
                         window.aniVespra->CurrentFrame());
            window.sbarMain->setUpdatesEnabled(statusUpdates);
        };
    }
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }

    // Something always wants painting, as a window being uncovered does: every 10 ms the window
    // asks for a repaint, so the gaps between paints show how long the search held the thread.
    QTimer exposer;
    exposer.setInterval(10);
    QObject::connect(&exposer, &QTimer::timeout, &window, [&window] { window.update(); });
    exposer.start();

    // Where the search stands when the list starts to fill: the walk and the listing before it,
    // the file information and the rows after.
    Clock::time_point fillStarted;
    long peakBeforeFill = 0;
    double fillCpuStarted = 0;
    window.onBeforeFill = [&] {
        fillStarted = Clock::now();
        fillCpuStarted = ThreadCpuSeconds();
        peakBeforeFill = PeakRssBytes();
    };

    // The longest wait of a timer that asks to run every 5 ms: how long the event loop went
    // without running, whether or not anything wanted painting.
    Clock::time_point lastTick;
    Clock::duration longestTimerGap{};
    Clock::time_point longestTimerGapEnd{};
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        if (now - lastTick > longestTimerGap) {
            longestTimerGap = now - lastTick;
            longestTimerGapEnd = now;
        }
        lastTick = now;
    });

    // A search that fails says why in a message box: written out and answered, so that a bench
    // under a limit ends.
    QTimer answer;
    answer.setInterval(50);
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::printf("message      %s\n", box->text().toStdString().c_str());
            std::fflush(stdout);
            box->accept();
        }
    });
    answer.start();

    const long rssBefore = RssBytes();
    ResetPeak();
    if (dropCaches) {
        sync();
        std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
    }
    watch.Start();
    const double cpuBefore = ThreadCpuSeconds();
    const double processCpuBefore = ProcessCpuSeconds();
    const auto clicked = Clock::now();
    lastTick = clicked;
    ticker.start();
    // The search runs on a thread of its own: it is done when the summary (or the failure) is
    // written, and over when the window leaves its busy state.
    Clock::time_point done{};
    double threadCpuDone = 0;
    const auto summaryWritten = QObject::connect(
        window.sbarMain, &toolkit::StatusBar::panelTextChanged, [&](const QString& text) {
            if (text.contains(QStringLiteral("个文件被找到")) ||
                text.startsWith(QStringLiteral("查找文件时出错"))) {
                done = Clock::now();
                threadCpuDone = ThreadCpuSeconds();
            }
        });
    QTest::mouseClick(window.cmdFind, Qt::LeftButton);
    {
        QEventLoop loop;
        QTimer check;
        check.setInterval(5);
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (window.cmdFind->isEnabled()) {
                loop.quit();
            }
        });
        check.start();
        loop.exec();
    }
    QObject::disconnect(summaryWritten);
    if (done == Clock::time_point{}) {
        done = Clock::now();
        threadCpuDone = ThreadCpuSeconds();
    }
    ticker.stop();
    if (done - lastTick > longestTimerGap) {
        longestTimerGap = done - lastTick;
        longestTimerGapEnd = done;
    }
    const double searchCpu = threadCpuDone - cpuBefore;
    const double processCpu = ProcessCpuSeconds() - processCpuBefore;
    const long peak = PeakRssBytes();
    watch.Stop();
    exposer.stop();
    QCoreApplication::processEvents();
    const long rssAfter = RssBytes();
    // Memory goes back to the system on a thread of its own after a search: a second after.
    for (const auto until = Clock::now() + std::chrono::seconds(1); Clock::now() < until;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const long rssSettled = RssBytes();
    if (!shotAfter.isEmpty()) {
        const auto until = Clock::now() + std::chrono::milliseconds(500);
        while (Clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        grab(shotAfter);
    }
    const int rows = window.lvwList->Count();

    std::printf("summary      %s\n", window.sbarMain->PanelText().toStdString().c_str());
    std::printf("search_s     %.3f\n", Ms(done - clicked) / 1000.0);
    std::printf("thread_cpu_s %.3f\n", searchCpu);
    std::printf("process_cpu_s %.3f\n", processCpu);
    std::printf("fill_s       %.3f\n", Ms(done - fillStarted) / 1000.0);
    std::printf("fill_cpu_s   %.3f\n", threadCpuDone - fillCpuStarted); // the window's thread
    // The window's thread from the click to the fill: what the walk costs it.
    std::printf("walk_window_cpu_s %.3f\n", fillCpuStarted - cpuBefore);
    std::printf("rows         %d\n", rows);
    std::printf("paints       %ld\n", watch.Paints());
    std::printf("max_gap_ms   %.1f\n", watch.LongestGapMs());
    std::printf("max_gap_end  %.1f\n", watch.LongestGapEndMs());
    std::printf("timer_gap_ms %.1f\n", Ms(longestTimerGap));
    std::printf("timer_gap_end %.1f\n", Ms(longestTimerGapEnd - clicked)); // since the click
    std::printf("rss_per_row  %.1f\n",
                rows > 0 ? static_cast<double>(rssAfter - rssBefore) / rows : 0.0);
    std::printf("rss_settled_per_row %.1f\n",
                rows > 0 ? static_cast<double>(rssSettled - rssBefore) / rows : 0.0);
    std::printf("list_per_row %.1f\n",
                rows > 0 ? static_cast<double>(window.lvwList->RowMemoryBytes()) / rows : 0.0);
    std::printf("peak_per_row %.1f\n",
                rows > 0 ? static_cast<double>(peak - rssBefore) / rows : 0.0);
    std::printf("walk_peak_per_row %.1f\n",
                rows > 0 ? static_cast<double>(peakBeforeFill - rssBefore) / rows : 0.0);
    for (int column = 1; sort && column <= 5; ++column) {
        const auto start = Clock::now();
        QMetaObject::invokeMethod(&window, "lvwList_ColumnClick", Q_ARG(int, column));
        QCoreApplication::processEvents();
        std::printf("sort_%d_s     %.3f\n", column, Ms(Clock::now() - start) / 1000.0);
    }
    std::printf("startup_ms   %.1f\n", startupMs);
    std::fflush(stdout);
    // The program's own unload would end the process the same way; skip the teardown of a
    // million rows.
    std::_Exit(0);
}
