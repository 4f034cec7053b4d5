// Measures the result list as a search fills it: rows of five texts like the window's (a
// name, a folder shared by about 25 rows, a size, a type, a date), then a sort by each column
// and a scroll through the list. Prints one line per figure.
// Usage: vespra_bench_toolkit [ROWS] [--mixed] [--locale NAME]
//   --mixed: a third of the names in Chinese; --locale: the collation's (default en_US)
#include "toolkit/ImageList.h"
#include "toolkit/ListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLocale>
#include <QPixmap>
#include <QScrollBar>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Bytes handed out by malloc and not yet freed. Large blocks are mapped on their own and counted
// apart in hblkhd; without them a big array of the list would be missed.
std::size_t HeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Resident memory from the second field of statm, which counts pages, here taken as 4096 bytes
// each. Returns 0 when the file cannot be opened or parsed.
std::size_t ResidentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    unsigned long pages = 0, resident = 0;
    if (std::fscanf(f, "%lu %lu", &pages, &resident) != 2)
        resident = 0;
    std::fclose(f);
    return resident * 4096;
}

struct Row {
    std::string name, folder, size, type, date;
};

// The texts are made before anything is timed, so that only the list is measured.
std::vector<Row> MakeRows(int count, bool mixed) {
    static const char* const words[] = {"report",   "notes", "IMG",   "data",   "backup", "draft",
                                        "Makefile", "index", "photo", "budget", "README", "log"};
    static const char* const chinese[] = {"报告", "笔记", "照片", "数据", "备份", "文档"};
    static const char* const types[] = {"TXT", "JPG", "PDF", "CPP", "H",    "PNG", "DOC",
                                        "XLS", "ZIP", "",    "MD",  "HTML", "CSS", "JS",
                                        "PY",  "SO",  "O",   "LOG", "CFG",  "XML"};
    // A fixed seed gives the same rows on each run with the same options, so that runs can be
    // compared.
    std::mt19937 random(7);
    std::vector<Row> rows(static_cast<std::size_t>(count));
    std::string folder;
    char buffer[64];
    for (int i = 0; i < count; ++i) {
        Row& r = rows[static_cast<std::size_t>(i)];
        // A new folder starts at every 25th row and the rows between reuse its text: rows 50 to 74
        // all lie in a folder ending in "sub00002/".
        if (i % 25 == 0) {
            std::snprintf(buffer, sizeof buffer, "/data/projects/area%03d/sub%05d/",
                          static_cast<int>(random() % 1000), i / 25);
            folder = buffer;
        }
        const char* type = types[random() % 20];
        std::string lower = type;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Without --mixed the test stops before drawing a number, so the two modes take different
        // random sequences: their rows differ in sizes and dates too, not just in the script of
        // the names.
        const bool cjk = mixed && random() % 3 == 0;
        // An empty type leaves out the dot as well, giving a name such as "notes_000123" with no
        // extension.
        std::snprintf(buffer, sizeof buffer, "%s_%06u%s%s",
                      cjk ? chinese[random() % 6] : words[random() % 12],
                      static_cast<unsigned>(random() % 1000000), lower.empty() ? "" : ".",
                      lower.c_str());
        r.name = buffer;
        r.folder = folder;
        // Up to 9,999,999 bytes, shown in KB with two decimals: 1,536 bytes read "1.50 KB".
        const double kb = (random() % 10000000) / 1024.0;
        std::snprintf(buffer, sizeof buffer, "%.2f KB", kb);
        r.size = buffer;
        r.type = type;
        // Days stop at 28, so that each drawn date exists in whichever month it falls.
        std::snprintf(buffer, sizeof buffer, "2024-%02d-%02d %02d:%02d:%02d",
                      static_cast<int>(1 + random() % 12), static_cast<int>(1 + random() % 28),
                      static_cast<int>(random() % 24), static_cast<int>(random() % 60),
                      static_cast<int>(random() % 60));
        r.date = buffer;
    }
    return rows;
}

double Ms(const QElapsedTimer& t) {
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform as it is constructed. A platform
    // already set in the environment is kept; otherwise no display is needed.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    int count = 1000000;
    bool mixed = false;
    QString locale = QStringLiteral("en_US");
    // QApplication has already taken its own options out of argv. What is neither --mixed nor
    // --locale with a name is read as the row count; text that is no number gives 0, raised to 1
    // so that the per-row figures never divide by zero.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mixed") == 0)
            mixed = true;
        else if (std::strcmp(argv[i], "--locale") == 0 && i + 1 < argc)
            locale = QString::fromLocal8Bit(argv[++i]);
        else
            count = std::max(1, std::atoi(argv[i]));
    }
    // The sort follows the user's locale; the figures name the one they were taken in.
    QLocale::setDefault(QLocale(locale));
    const std::vector<Row> rows = MakeRows(count, mixed);

    // Declared before the view, which is handed its address, so that it is destroyed after the
    // view.
    toolkit::ImageList images;
    QPixmap picture(16, 16);
    picture.fill(Qt::gray);
    images.Add(QStringLiteral("Default"), picture);
    toolkit::ListView view;
    for (const auto& [header, width] : {std::pair{"名称", 1500},
                                        {"所在文件夹", 4000},
                                        {"大小", 1200},
                                        {"类型", 800},
                                        {"修改时间", 1800}})
        view.AddColumn(QString::fromUtf8(header), width);
    view.SetSmallIcons(&images);
    view.resize(472, 400);
    view.show();
    // The first show and layout are done here, so that their time and memory stay out of the
    // figures below.
    QCoreApplication::processEvents();

    // The baseline is taken with the source rows already made: their strings do not count towards
    // the list's bytes per row.
    const std::size_t heapBefore = HeapBytes();
    const std::size_t rssBefore = ResidentBytes();
    QElapsedTimer timer;
    timer.start();
    // As the window's fill does: rows added in one blocking call, with the event loop given a
    // turn every so often (the busy window's paint hook).
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    double longestTurn = 0;
    int turns = 0;
    for (const Row& r : rows) {
        const int row = view.AddRow(r.name, QStringLiteral("Default"));
        view.AddSubItem(row, r.folder);
        view.AddSubItem(row, r.size);
        view.AddSubItem(row, r.type);
        view.AddSubItem(row, r.date);
        // Checked after each row and restarted only when a turn ends, so about 40 ms of adding lie
        // between turns however long a turn takes.
        if (sinceEvents.elapsed() >= 40) {
            // The rows so far are announced and painted in this turn.
            QElapsedTimer turn;
            turn.start();
            view.update();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            longestTurn = std::max(longestTurn, Ms(turn));
            ++turns;
            sinceEvents.restart();
        }
    }
    // Inside the timed span, as are the turns above, so the fill's figure covers the flush and the
    // painting along the way.
    view.FlushRows();
    const double addMs = Ms(timer);
    timer.restart();
    // repaint() paints before it returns; update() would only schedule the paint, and the timer
    // would miss it.
    view.viewport()->repaint();
    const double paintMs = Ms(timer);
    const std::size_t heapAfter = HeapBytes();
    const std::size_t rssAfter = ResidentBytes();

    std::printf("rows                         %d%s, collation of %s\n", count,
                mixed ? " (a third of names CJK)" : "", qPrintable(QLocale().name()));
    std::printf("add rows (5 texts each)      %.0f ms  (%.2f us/row)\n", addMs,
                addMs * 1000 / count);
    std::printf("first paint after the fill   %.1f ms\n", paintMs);
    std::printf("longest turn during the fill %.1f ms  (%d turns: announce rows, paint)\n",
                longestTurn, turns);
    std::printf("heap per row                 %.1f bytes\n",
                double(heapAfter - heapBefore) / count);
    // Resident memory can shrink between the two readings; the difference is unsigned, so a drop
    // is shown as 0 instead of wrapping to a huge number.
    std::printf("resident per row             %.1f bytes\n",
                double(rssAfter > rssBefore ? rssAfter - rssBefore : 0) / count);
    std::printf("list's own bytes per row     %.1f bytes\n", double(view.RowMemoryBytes()) / count);

    static const char* const names[] = {"name", "folder", "size", "type", "date"};
    double worst = 0;
    for (int column = 0; column < 5; ++column) {
        // Sorting is off while the key and order change and is switched on last, so the list is
        // not asked to sort by a half-set choice. The time runs from setting the key to the end of
        // the repaint.
        view.SetSorted(false);
        timer.restart();
        view.SetSortKey(column);
        view.SetSortOrder(0);
        view.SetSorted(true);
        view.viewport()->repaint();
        const double ms = Ms(timer);
        worst = std::max(worst, ms);
        std::printf("sort by %-8s             %.0f ms  (first: %s)\n", names[column], ms,
                    view.Text(1, column).c_str());
    }
    std::printf("slowest sort                 %.0f ms  (goal: under 1000)\n", worst);
    const std::size_t heapSorted = HeapBytes();
    // Measured from the baseline before the fill, so this is the whole heap per row after the five
    // sorts, not what sorting added.
    std::printf("heap per row, sorted         %.1f bytes\n",
                double(heapSorted - heapBefore) / count);

    // Scrolling: a page at a time and a jump to arbitrary places, each painted at once.
    QScrollBar* bar = view.verticalScrollBar();
    const int steps = 200;
    double total = 0, slowest = 0;
    std::mt19937 random(3);
    for (int i = 0; i < steps; ++i) {
        timer.restart();
        // Even steps move one page on from wherever the last jump landed, stopping at the end; odd
        // steps jump anywhere. The + 1 makes the last position reachable and keeps the divisor at
        // 1 when the list fits its window and the maximum is 0.
        if (i % 2 == 0)
            bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
        else
            bar->setValue(static_cast<int>(random() % std::uint32_t(bar->maximum() + 1)));
        view.viewport()->repaint();
        const double ms = Ms(timer);
        total += ms;
        slowest = std::max(slowest, ms);
    }
    std::printf("scroll and paint             %.2f ms average, %.2f ms slowest (%d steps)\n",
                total / steps, slowest, steps);

    // Only the call itself is timed; no repaint of the emptied list is included.
    timer.restart();
    view.Clear();
    std::printf("clear                        %.0f ms\n", Ms(timer));
    return 0;
}
