// vespra_bench_engine DIR [PATTERN]
//
// Runs the engine's part of a subfolder search on DIR as the program does it, and prints the
// times and counts:
//   "*.*":      one walk collecting every file, then the FileInfo of every file;
//   otherwise:  a folder pass, each folder listed with PATTERN, then the FileInfo of every file.
// The FileInfo texts are kept, as the result list keeps them.

#include "engine/mVespra.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

namespace {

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
    const std::string pattern = argc > 2 ? argv[2] : "*.*";

    const auto start = std::chrono::steady_clock::now();
    PathCollection files;
    std::int64_t subfolders = 0;
    if (pattern == "*.*") {
        PathCollection folders;
        folders.Add(folder);
        subfolders = mVespra::WalkFolderTree(folder, "*.*", &files, &folders, false, true);
    } else {
        PathCollection folders;
        folders.Add(folder);
        subfolders = mVespra::WalkFolderTree(folder, "*.*", nullptr, &folders, true, false);
        mVespra::FolderLister lister;
        for (std::size_t i = 1; i <= folders.Count(); ++i) {
            lister.List(folders.Item(i), pattern, files);
        }
    }
    const double walked = Since(start);

    std::vector<FileInfo> rows;
    rows.reserve(files.Count());
    std::size_t gone = 0;
    for (std::size_t i = 1; i <= files.Count(); ++i) {
        try {
            rows.push_back(mVespra::GetFileInfo(std::string(files.Item(i))));
        } catch (const std::system_error&) {
            ++gone;
        }
    }
    const double total = Since(start);
    std::printf("pattern %s: %zu files in %lld subfolders; walk %.3f s, file info %.3f s, "
                "total %.3f s (%zu gone)\n",
                pattern.c_str(), files.Count(), static_cast<long long>(subfolders), walked,
                total - walked, total, gone);
    return 0;
}
