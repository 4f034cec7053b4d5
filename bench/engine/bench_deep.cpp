// vespra_bench_deep: the trees that once cost the readers the square of their depth, or held them
// to one folder at a time, made and walked.
//
//   vespra_bench_deep make chain|comb DEPTH DIR   a chain of folders (a comb: one side folder a
//   level) vespra_bench_deep make bush DIR               a chain of 60 with 2,000 sibling folders
//   listed
//                                                 after it and a bush of 1,110 folders below it
//   vespra_bench_deep make wide FOLDERS FILES DIR FOLDERS folders of FILES files each
//   vespra_bench_deep walk DIR [--nomatch|--count] [--slow US]
//       the search for "*.*" (or the folder pass for a pattern that matches nothing, or the walk
//       that only counts folders, which keeps no path: the walk's own cost), each folder
//       reached costing the hook US microseconds, as a slow window would; prints the seconds,
//       the rows, the most descriptors open at once and the peak of resident memory.

#include "engine/PathCollection.h"
#include "engine/mVespra.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::perror(what);
    std::exit(2);
}

int MakeIn(int dir, const std::string& name) {
    if (::mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST) {
        Fail("mkdirat");
    }
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        Fail("openat");
    }
    return fd;
}

void FileIn(int dir, const std::string& name) {
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        Fail("openat file");
    }
    ::close(fd);
}

// A chain below dir, descending by descriptor so the path may outgrow any limit; a side folder
// a level for a comb.
void Chain(int dir, int depth, bool comb) {
    int at = ::dup(dir);
    for (int i = 0; i < depth; ++i) {
        FileIn(at, "f.txt");
        if (comb) {
            ::close(MakeIn(at, "side"));
        }
        const int next = MakeIn(at, "d");
        ::close(at);
        at = next;
    }
    ::close(at);
}

void Bush(int dir, int fanout, int levels) {
    if (levels == 0) {
        return;
    }
    for (int i = 0; i < fanout; ++i) {
        const int sub = MakeIn(dir, "b" + std::to_string(i));
        FileIn(sub, "f.txt");
        Bush(sub, fanout, levels - 1);
        ::close(sub);
    }
}

int Make(int argc, char** argv) {
    const std::string kind = argv[2];
    const std::string root = argv[argc - 1];
    ::mkdir(root.c_str(), 0755);
    const int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        Fail("open");
    }
    if ((kind == "chain" || kind == "comb") && argc == 5) {
        Chain(dir, std::atoi(argv[3]), kind == "comb");
    } else if (kind == "bush" && argc == 4) {
        for (int i = 0; i < 2000; ++i) {
            ::close(MakeIn(dir, "s" + std::to_string(i)));
        }
        // The chain's head named so that it comes among the first the file system lists, with
        // the siblings after it, whatever order of names the file system keeps.
        std::string head;
        int place = 0;
        for (int k = 0; k < 2000 && head.empty(); ++k) {
            const std::string name = "c" + std::to_string(k);
            ::close(MakeIn(dir, name));
            DIR* list = ::fdopendir(::dup(dir));
            ::rewinddir(list); // the duplicate shares the offset of the listing before
            place = 0;
            while (const dirent* entry = ::readdir(list)) {
                if (entry->d_name[0] == '.') {
                    continue;
                }
                ++place;
                if (name == entry->d_name) {
                    break;
                }
            }
            ::closedir(list);
            if (place <= 10) {
                head = name;
            } else if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) {
                Fail("unlinkat");
            }
        }
        if (head.empty()) {
            Fail("no name comes early");
        }
        std::printf("the chain is entry %d of 2001 in its folder\n", place);
        int at = MakeIn(dir, head);
        for (int i = 1; i < 60; ++i) {
            const int next = MakeIn(at, "c" + std::to_string(i));
            ::close(at);
            at = next;
        }
        Bush(at, 10, 3); // 10 + 100 + 1,000 folders
        ::close(at);
    } else if (kind == "wide" && argc == 6) {
        const int folders = std::atoi(argv[3]);
        const int files = std::atoi(argv[4]);
        for (int i = 0; i < folders; ++i) {
            const int sub = MakeIn(dir, "w" + std::to_string(i));
            for (int j = 0; j < files; ++j) {
                FileIn(sub, "file" + std::to_string(j) + ".dat");
            }
            ::close(sub);
        }
    } else {
        std::fprintf(stderr, "bad make arguments\n");
        return 2;
    }
    ::close(dir);
    return 0;
}

long OpenDescriptors() {
    long count = -1; // the listing's own
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        ::closedir(dir);
    }
    return count;
}

int Walk(int argc, char** argv) {
    const std::string root = argv[2];
    bool noMatch = false;
    bool countOnly = false;
    long slowUs = 0;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--nomatch") == 0) {
            noMatch = true;
        } else if (std::strcmp(argv[i], "--count") == 0) {
            countOnly = true;
        } else if (std::strcmp(argv[i], "--slow") == 0 && i + 1 < argc) {
            slowUs = std::atol(argv[++i]);
        }
    }
    long mostOpen = OpenDescriptors();
    std::size_t calls = 0;
    const mVespra::ProgressHook hook = [&](std::string_view) {
        if (++calls % 64 == 0) {
            mostOpen = std::max(mostOpen, OpenDescriptors());
        }
        if (slowUs > 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(slowUs));
        }
    };
    const auto start = std::chrono::steady_clock::now();
    std::size_t rows = 0;
    std::int64_t folders = 0;
    if (countOnly) {
        folders = mVespra::WalkFolderTree(root, "*.*", nullptr, nullptr, false, false, hook);
    } else if (noMatch) {
        PathCollection all;
        all.Add(root);
        mVespra::FolderMatches matches("*.no-such-extension", hook);
        folders = mVespra::WalkFolders(root, all, &matches, hook);
        rows = all.Count();
    } else {
        PathCollection files, first;
        mVespra::FileStatuses statuses;
        folders =
            mVespra::WalkFolderTree(root, "*.*", &files, &first, false, true, hook, &statuses);
        rows = files.Count();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f s, %zu rows, %lld folders, at most %ld descriptors open, peak %.1f MB\n",
                seconds, rows, static_cast<long long>(folders), mostOpen,
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "make") == 0) {
        return Make(argc, argv);
    }
    if (argc >= 3 && std::strcmp(argv[1], "walk") == 0) {
        return Walk(argc, argv);
    }
    std::fprintf(stderr,
                 "usage: %s make chain|comb DEPTH DIR | make bush DIR | "
                 "make wide FOLDERS FILES DIR | walk DIR [--nomatch|--count] [--slow US]\n",
                 argv[0]);
    return 2;
}
