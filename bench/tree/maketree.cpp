// vespra_maketree DIR FILES [SEED]
// vespra_maketree --folders N DIR | --chain DEPTH DIR | --flat N DIR
// vespra_maketree --deep FILES DIR [SEED] | --deep-zh FILES DIR [SEED]
//
// The second form makes one of the trees on which a window once stopped painting:
//   --folders N  N folders (a hundred subfolders to each top folder), each holding one
//                "readme.txt" and nothing else;
//   --chain D    D folders each inside the one before ("d/d/d/..."), no files;
//   --flat N     one folder of N empty files, "file_<n>.dat".
//
// The third makes a tree of another shape than the first, the shape of a user's documents: FILES
// files in about one folder per 16 files, up to 13 folders deep, long folder names ("Project
// Archive 2019"), so that the paths run about 80 bytes; --deep-zh names the same tree in Chinese.
//
// The first makes a deterministic tree of FILES files under DIR (created if missing) for the
// benchmarks: 20-30 files a folder, folders up to 8 deep, about 40 extensions with "txt" on about
// one file in ten, a few dot folders with files inside, a few symbolic links to folders, some
// Chinese and odd names, sizes from 0 to about 100 KB written as holes so a million files stay
// quick to make. The same FILES and SEED always give the same tree.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t Next() { // splitmix64
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }

private:
    std::uint64_t m_state;
};

const char* const kExtensions[] = {
    "c",   "h",   "cpp",  "hpp", "py",   "js",  "ts",  "json", "xml",  "html", "css", "md",  "rst",
    "pdf", "doc", "docx", "xls", "xlsx", "ppt", "png", "jpg",  "jpeg", "gif",  "bmp", "svg", "mp3",
    "wav", "mp4", "avi",  "zip", "gz",   "tar", "log", "ini",  "cfg",  "sh",   "o",   "so",  "bin"};

const char* const kStems[] = {"report", "notes",    "data",   "image",     "backup", "draft",
                              "module", "readme",   "index",  "config",    "报告",   "文档",
                              "照片",   "会议记录", "Résumé", "naïve café"};

struct Folder {
    std::string path; // relative to the root, with a trailing "/" ("" for the root)
    int depth;
};

std::string FileName(Random& random, std::uint64_t serial) {
    std::string name = kStems[random.Below(sizeof kStems / sizeof *kStems)];
    switch (random.Below(40)) {
    case 0:
        name.insert(0, std::string("with space "));
        break;
    case 1:
        name.insert(0, 1, '-');
        name += "(copy)";
        break;
    case 2:
        name = name + " [1]";
        break;
    default:
        break;
    }
    name += '_';
    name += std::to_string(serial);
    const unsigned kind = random.Below(100);
    if (kind < 10) {
        name += random.Below(8) == 0 ? ".TXT" : ".txt";
    } else if (kind < 13) {
        // no extension at all
    } else if (kind < 15) {
        name += ".tar.gz";
    } else {
        name += ".";
        name += kExtensions[random.Below(sizeof kExtensions / sizeof *kExtensions)];
    }
    return name;
}

bool MakeFolder(const std::string& path) {
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool MakeEmptyFile(int dir, const std::string& name) {
    const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(name.c_str());
        return false;
    }
    close(fd);
    return true;
}

// The folders, each by descriptor, so a chain may grow past any path length.
int MakeShape(const std::string& shape, long long n, const std::string& root) {
    if (!MakeFolder(root)) {
        std::perror(root.c_str());
        return 1;
    }
    int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir < 0) {
        std::perror(root.c_str());
        return 1;
    }
    if (shape == "--flat") {
        for (long long i = 0; i < n; ++i) {
            if (!MakeEmptyFile(dir, "file_" + std::to_string(i) + ".dat")) {
                return 1;
            }
        }
        std::printf("%lld files in one folder: %s\n", n, root.c_str());
    } else if (shape == "--chain") {
        for (long long i = 0; i < n; ++i) {
            const int next =
                mkdirat(dir, "d", 0755) == 0 ? openat(dir, "d", O_RDONLY | O_DIRECTORY) : -1;
            close(dir);
            if (next < 0) {
                std::perror("d");
                return 1;
            }
            dir = next;
        }
        std::printf("a chain of %lld folders: %s\n", n, root.c_str());
    } else if (shape == "--folders") {
        constexpr long long kPerTop = 100;
        int top = -1;
        for (long long i = 0; i < n; ++i) {
            const bool isTop = i % (kPerTop + 1) == 0;
            const std::string name = isTop ? "top" + std::to_string(i / (kPerTop + 1))
                                           : "folder" + std::to_string(i % (kPerTop + 1));
            const int parent = isTop ? dir : top;
            const int made = mkdirat(parent, name.c_str(), 0755) == 0
                                 ? openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY)
                                 : -1;
            if (made < 0 || !MakeEmptyFile(made, "readme.txt")) {
                std::perror(name.c_str());
                return 1;
            }
            if (isTop) {
                if (top >= 0) {
                    close(top);
                }
                top = made;
            } else {
                close(made);
            }
        }
        if (top >= 0) {
            close(top);
        }
        std::printf("%lld folders with no file but readme.txt: %s\n", n, root.c_str());
    } else {
        std::fprintf(stderr, "unknown shape %s\n", shape.c_str());
        return 2;
    }
    close(dir);
    return 0;
}

const char* const kFolderWords[] = {"Project",   "Archive",  "Quarterly", "Reports",  "Customer",
                                    "Meeting",   "Minutes",  "Invoices",  "Photos",   "Holiday",
                                    "Research",  "Drafts",   "Shared",    "Budget",   "Contracts",
                                    "Templates", "Releases", "Backups",   "Personal", "Scans"};
const char* const kFolderWordsZh[] = {"项目", "归档", "季度", "报告", "客户", "会议", "纪要",
                                      "发票", "照片", "假期", "研究", "草稿", "共享", "预算",
                                      "合同", "模板", "发布", "备份", "个人", "扫描"};

// A tree of the shape described at the top. The folders are laid out first, breadth first: wide
// near the top, thinning out below the fourth level so that a few reach the thirteenth; then each
// folder gets its share of the files, 0 to twice the mean.
int MakeDeep(bool chinese, long long wanted, const std::string& rootPath, std::uint64_t seed) {
    std::string root = rootPath;
    if (root.back() != '/') {
        root += '/';
    }
    if (!MakeFolder(root)) {
        std::perror(root.c_str());
        return 1;
    }
    constexpr int kMaxDepth = 13;
    // Subfolders a folder of each depth has on average, in thousandths.
    constexpr unsigned kChildren[kMaxDepth] = {40000, 20000, 10000, 2500, 750, 530, 500,
                                               500,   500,   500,   500,  500, 500};
    const auto& words = chinese ? kFolderWordsZh : kFolderWords;
    constexpr unsigned kWords = sizeof kFolderWords / sizeof *kFolderWords;
    Random random(seed);
    std::vector<Folder> folders = {{"", 0}};
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const Folder folder = folders[i];
        if (folder.depth >= kMaxDepth) {
            continue;
        }
        const unsigned mean = kChildren[folder.depth];
        const unsigned children = mean / 1000 + (random.Below(1000) < mean % 1000 ? 1 : 0);
        for (unsigned c = 0; c < children; ++c) {
            std::string name = words[random.Below(kWords)];
            name += ' ';
            name += std::to_string(folders.size());
            if (mkdir((root + folder.path + name).c_str(), 0755) != 0 && errno != EEXIST) {
                std::perror(name.c_str());
                return 1;
            }
            folders.push_back({folder.path + name + "/", folder.depth + 1});
        }
    }
    const unsigned mean =
        static_cast<unsigned>(std::max<long long>(1, wanted / (long long)folders.size()));
    long long files = 0, pathBytes = 0;
    int deepest = 0;
    std::uint64_t serial = 0;
    for (std::size_t i = 0; files < wanted; i = (i + 1) % folders.size()) {
        const Folder& folder = folders[i];
        const int dir = open((root + folder.path).c_str(), O_RDONLY | O_DIRECTORY);
        if (dir < 0) {
            std::perror(folder.path.c_str());
            return 1;
        }
        const long long count = std::min<long long>(random.Below(2 * mean + 1), wanted - files);
        for (long long f = 0; f < count; ++f) {
            std::string name;
            if (chinese) {
                name = std::string(kFolderWordsZh[random.Below(kWords)]) + "_" +
                       std::to_string(++serial) + "." +
                       (random.Below(10) == 0
                            ? "txt"
                            : kExtensions[random.Below(sizeof kExtensions / sizeof *kExtensions)]);
            } else {
                name = FileName(random, ++serial);
            }
            const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0) {
                std::perror(name.c_str());
                return 1;
            }
            const unsigned size = random.Below(4) == 0 ? 0 : random.Below(2 * 1024 * 1024);
            if (size > 0 && ftruncate(fd, size) != 0) {
                std::perror(name.c_str());
            }
            close(fd);
            pathBytes += static_cast<long long>(root.size() + folder.path.size() + name.size());
        }
        if (count > 0) {
            deepest = std::max(deepest, folder.depth);
        }
        files += count;
        close(dir);
    }
    std::printf("%lld files, %zu folders, files up to %d deep, paths of %.0f bytes on average "
                "(%zu of them the root's) in %s\n",
                files, folders.size(), deepest, files > 0 ? double(pathBytes) / double(files) : 0.0,
                root.size(), root.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if ((argc == 4 || argc == 5) &&
        (std::strcmp(argv[1], "--deep") == 0 || std::strcmp(argv[1], "--deep-zh") == 0)) {
        return MakeDeep(argv[1][6] == '-', std::atoll(argv[2]), argv[3],
                        argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1);
    }
    if (argc == 4 && argv[1][0] == '-') {
        return MakeShape(argv[1], std::atoll(argv[2]), argv[3]);
    }
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s DIR FILES [SEED] | --folders|--chain|--flat N DIR | "
                     "--deep|--deep-zh FILES DIR [SEED]\n",
                     argv[0]);
        return 2;
    }
    std::string root = argv[1];
    if (root.empty() || root.back() != '/') {
        root += '/';
    }
    const long long wanted = std::atoll(argv[2]);
    Random random(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
    if (!MakeFolder(root)) {
        std::perror(root.c_str());
        return 1;
    }

    constexpr int kMaxDepth = 8;
    std::vector<Folder> queue = {{"", 0}};
    std::size_t next = 0;
    long long files = 0, folders = 0, links = 0, hidden = 0, topFolders = 0;
    std::uint64_t serial = 0;
    while (files < wanted) {
        if (next == queue.size()) {
            // Every folder is full and as deep as allowed: start another branch at the top.
            queue.push_back({"more" + std::to_string(topFolders++) + "/", 1});
            if (!MakeFolder(root + queue.back().path)) {
                std::perror(queue.back().path.c_str());
                return 1;
            }
            ++folders;
        }
        const Folder folder = queue[next++];
        const std::string folderPath = root + folder.path;
        const int dir = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY);
        if (dir < 0) {
            std::perror(folderPath.c_str());
            return 1;
        }
        const long long count = std::min<long long>(20 + random.Below(11), wanted - files);
        for (long long i = 0; i < count; ++i) {
            const std::string name = FileName(random, ++serial);
            const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) {
                std::perror(name.c_str());
                return 1;
            }
            const unsigned size = random.Below(4) == 0 ? 0 : random.Below(100 * 1024);
            if (size > 0 && ftruncate(fd, size) != 0) {
                std::perror(name.c_str());
            }
            close(fd);
        }
        files += count;
        if (folder.path.starts_with(".") || folder.path.find("/.") != std::string::npos) {
            hidden += count;
        }

        // Dot folders stay leaves, so they hold only a few of the files.
        const bool dotFolder =
            folder.path.starts_with(".") || folder.path.find("/.") != std::string::npos;
        if (folder.depth < kMaxDepth && !dotFolder) {
            const unsigned children = 1 + random.Below(folder.depth < 2 ? 6 : 3);
            for (unsigned c = 0; c < children; ++c) {
                ++folders;
                std::string name =
                    (random.Below(30) == 0 ? ".hidden_" : "dir_") + std::to_string(folders);
                if (random.Below(25) == 0) {
                    name = "目录 " + std::to_string(folders);
                }
                if (mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST) {
                    std::perror(name.c_str());
                    return 1;
                }
                queue.push_back({folder.path + name + "/", folder.depth + 1});
            }
            if (random.Below(100) == 0) {
                // A link to a folder: to the parent (a loop) or to the first child.
                const std::string target =
                    random.Below(2) == 0 ? ".." : "dir_" + std::to_string(folders);
                if (symlinkat(target.c_str(), dir, ("link_" + std::to_string(links)).c_str()) ==
                    0) {
                    ++links;
                }
            }
        }
        close(dir);
    }
    std::printf("%lld files (%lld in dot folders), %lld folders, %lld links to folders in %s\n",
                files, hidden, folders, links, root.c_str());
    return 0;
}
