// Measures the result list's sort as the window holds its rows: the found files as values (the
// engine's rows behind the list's source), a sort by each column in turn, each timed and with
// the process's peak resident memory reset before it. Prints one line per column.
// Usage: vespra_bench_sort [ROWS] [--mixed] [--locale NAME]
//   --mixed: a third of the names in Chinese; --locale: the collation's (default en_US)
#include "engine/fs/FileSystem.h"
#include "engine/rows/ResultRows.h"
#include "toolkit/ListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

namespace {

// VmRSS or VmHWM of this process, in bytes.
std::size_t StatusBytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0)
            return std::stoull(line.substr(n + 1)) * 1024;
    }
    return 0;
}

// Lets the peak start again from the memory in use now.
bool ResetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return static_cast<bool>(out.flush());
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    int count = 1000000;
    bool mixed = false;
    QString locale = QStringLiteral("en_US");
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mixed") == 0)
            mixed = true;
        else if (std::strcmp(argv[i], "--locale") == 0 && i + 1 < argc)
            locale = QString::fromLocal8Bit(argv[++i]);
        else
            count = std::max(1, std::atoi(argv[i]));
    }
    QLocale::setDefault(QLocale(locale));

    // Rows like a search's: about 25 files a folder, a score of types, sizes up to 10 MB, times
    // over a year.
    static const char* const words[] = {"report",   "notes", "IMG",   "data",   "backup", "draft",
                                        "Makefile", "index", "photo", "budget", "README", "log"};
    static const char* const chinese[] = {"报告", "笔记", "照片", "数据", "备份", "文档"};
    static const char* const types[] = {"txt", "jpg", "pdf", "cpp", "h",    "png", "doc",
                                        "xls", "zip", "",    "md",  "html", "css", "js",
                                        "py",  "so",  "o",   "log", "cfg",  "xml"};
    auto rows = std::make_shared<mVespra::ResultRows>();
    rows->files.Reserve(static_cast<std::size_t>(count));
    std::mt19937 random(7);
    char buffer[96];
    for (int i = 0; i < count; ++i) {
        if (i % 25 == 0) {
            std::snprintf(buffer, sizeof buffer, "/data/projects/area%03d/sub%07d/",
                          static_cast<int>(random() % 1000), i / 25);
            rows->files.BeginFolder(buffer);
        }
        const char* type = types[random() % 20];
        const bool cjk = mixed && random() % 3 == 0;
        std::snprintf(buffer, sizeof buffer, "%s_%06u%s%s",
                      cjk ? chinese[random() % 6] : words[random() % 12],
                      static_cast<unsigned>(random() % 1000000), *type ? "." : "", type);
        platform::FileStatus status;
        status.size = random() % 10000000;
        status.mtime = 1700000000 + static_cast<std::int64_t>(random() % 31536000);
        rows->files.AddFile(buffer, status);
    }

    toolkit::ListView view;
    for (const char* header : {"名称", "所在文件夹", "大小", "类型", "修改时间"})
        view.AddColumn(QString::fromUtf8(header), 1500);
    view.SetRowValues(rows);
    view.ReserveRows(static_cast<std::size_t>(count), true);
    for (int i = 0; i < count; ++i)
        view.AddValueRow(static_cast<std::uint32_t>(i));
    view.FlushRows();
    view.resize(472, 400);
    view.show();
    QCoreApplication::processEvents();

    std::printf("rows %d%s, collation of %s, peak reset %s\n", count,
                mixed ? " (a third of names CJK)" : "", qPrintable(QLocale().name()),
                ResetPeak() ? "works" : "FAILED");
    static const char* const names[] = {"name", "folder", "size", "type", "date"};
    QElapsedTimer timer;
    for (int column = 0; column < 5; ++column) {
        view.SetSorted(false);
        malloc_trim(0);
        const std::size_t before = StatusBytes("VmRSS:");
        ResetPeak();
        timer.start();
        view.SetSortKey(column);
        view.SetSortOrder(0);
        view.SetSorted(true);
        const double seconds = timer.nsecsElapsed() / 1e9;
        const std::size_t peak = StatusBytes("VmHWM:");
        std::printf(
            "sort by %-7s %6.3f s  (%.3f s a million)  peak +%5.1f bytes a row  first: %s\n",
            names[column], seconds, seconds * 1e6 / count,
            double(peak > before ? peak - before : 0) / count, view.Text(1, column).c_str());
    }
    return 0;
}
