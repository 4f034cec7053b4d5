// vespra_bench_engine DIR [PATTERN] [--sync | --by-path]
//
// Runs the engine's part of a subfolder search on DIR as the program does it, and prints the
// times and counts:
//   "*.*":      one walk collecting every file, then the FileInfo of every file;
//   otherwise:  a folder pass, each folder listed with PATTERN, then the FileInfo of every file.
// The FileInfo texts are kept, as the result list keeps them. They come from the FileInfoReader
// (batched through io_uring where it can), one request at a time with --sync, or from
// GetFileInfo by full path with --by-path.

#include "engine/mVespra.h"
#include "engine/rows/FileInfoReader.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>
#include <vector>

namespace {

// CPU seconds of this thread: what the machine's other work does not change.
double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [PATTERN]\n", argv[0]);
        return 2;
    }
    std::setlocale(LC_ALL, "");
    const std::string folder = argv[1];
    std::string pattern = "*.*";
    enum { FromReaders, ByPath } how = FromReaders;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--by-path") == 0) {
            how = ByPath;
        } else {
            pattern = argv[i];
        }
    }

    const auto start = std::chrono::steady_clock::now();
    PathCollection files;
    mVespra::FileStatuses statuses;
    std::int64_t subfolders = 0;
    if (pattern == "*.*") {
        PathCollection folders;
        folders.Add(folder);
        subfolders =
            mVespra::WalkFolderTree(folder, "*.*", &files, &folders, false, true, {}, &statuses);
    } else {
        PathCollection folders;
        folders.Add(folder);
        // As the window does it: the folder pass keeps each folder's matches where it can.
        mVespra::FolderMatches matches(pattern);
        subfolders = mVespra::WalkFolders(folder, folders, &matches);
        mVespra::FolderLister lister;
        for (std::size_t i = 1; i <= folders.Count(); ++i) {
            if (matches.Kept()) {
                matches.List(i, folders.Item(i), files, &statuses);
            } else {
                lister.List(folders.Item(i), pattern, files, &statuses);
            }
        }
    }
    const double walked = Since(start);
    const double walkCpu = ThreadCpu();

    std::vector<FileInfo> rows;
    rows.reserve(files.Count());
    std::size_t gone = 0;
    if (how == ByPath) {
        for (std::size_t i = 1; i <= files.Count(); ++i) {
            try {
                rows.push_back(mVespra::GetFileInfo(std::string(files.Item(i))));
            } catch (const std::system_error&) {
                ++gone;
            }
        }
    } else {
        mVespra::FileInfoReader reader(files, &statuses);
        FileInfo info;
        while (reader.Next(info)) {
            gone += info.DateText.empty();
            rows.push_back(info);
        }
    }
    const double total = Since(start);
    const double infoCpu = ThreadCpu() - walkCpu;
    std::printf("pattern %s: %zu files in %lld subfolders; walk %.3f s, file info %.3f s (%s, "
                "%.3f s on this thread), total %.3f s (%zu gone)\n",
                pattern.c_str(), files.Count(), static_cast<long long>(subfolders), walked,
                total - walked, how == ByPath ? "by path" : "status from the readers", infoCpu,
                total, gone);
    return 0;
}
