// vespra_stallfs MOUNTPOINT HELD [DELAY_MS]: a small user-space file system for tests, mounted
// in the foreground. It holds the folders /slow (with /slow/inside) and /fast (with /fast/one);
// opening the folder HELD (for example "/slow", or "/" for all of it) waits, as a mount that
// stops answering does, until the process gets SIGUSR1; HELD written "getattr:/slow" holds the
// status of /slow and of every path below it instead, so that even a path's lookup waits (a mount
// point listed below it, say). Given DELAY_MS, it also holds /tree, a
// small tree of folders and files listed in no sorted order, whose folders answer their open and
// their listing after that many milliseconds, as a slow network mount does, and /wide, a folder
// of 400 empty folders w000 to w399 that each answer their listing after that long, and /many,
// a folder of 10,000 empty folders m00000 to m09999 that answer at once (one of them may be
// HELD). SIGTERM unmounts it and ends it.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <semaphore.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

const char* held;
const char* heldStatus = nullptr; // HELD's path after "getattr:"
// Set by the signal handler, read by the file system's own threads: lock-free, so both may.
std::atomic<int> released{0};
static_assert(std::atomic<int>::is_always_lock_free);
sem_t wake;

const char* const folders[] = {"/", "/slow", "/slow/inside", "/fast", "/fast/one"};

// /tree: three folders and a file; in each folder two subfolders and two files; in each of
// those three files, of which "gone.txt" is listed but has no status (gone since its listing).
// Names are given out of order, so an order the walk made up would show.
const char* const treeTop[] = {"b", "top.txt", "a", "c"};
const char* const treeMiddle[] = {"x.txt", "s2", "y.dat", "s1"};
const char* const treeBottom[] = {"g.txt", "gone.txt", "f.txt"};
int delayMs = -1; // no /tree

bool is_file_name(const char* name) {
    return strchr(name, '.') != nullptr;
}

// 0: not in the tree; 1: a folder; 2: a file. level: how deep below /tree (0 is /tree).
int tree_kind(const char* path, int* level) {
    if (delayMs < 0 || strncmp(path, "/tree", 5) != 0 || (path[5] != '\0' && path[5] != '/')) {
        return 0;
    }
    const char* const* names[] = {treeTop, treeMiddle, treeBottom};
    const size_t counts[] = {std::size(treeTop), std::size(treeMiddle), std::size(treeBottom)};
    const char* rest = path + 5;
    int depth = 0;
    while (*rest == '/') {
        ++rest;
        const char* end = strchr(rest, '/');
        const std::string name = end ? std::string(rest, end) : std::string(rest);
        if (depth >= 3) {
            return 0;
        }
        bool found = false;
        for (size_t i = 0; i < counts[depth]; ++i) {
            found = found || name == names[depth][i];
        }
        if (!found || (is_file_name(name.c_str()) && end != nullptr)) {
            return 0;
        }
        ++depth;
        if (is_file_name(name.c_str())) {
            *level = depth;
            return 2;
        }
        rest = end ? end : rest + name.size();
    }
    *level = depth;
    return depth < 3 ? 1 : 0;
}

constexpr int kWide = 400;

// -1: not /wide or one of its folders; 0: /wide; 1: one of its folders.
int wide_kind(const char* path) {
    if (delayMs < 0 || strncmp(path, "/wide", 5) != 0) {
        return -1;
    }
    if (path[5] == '\0') {
        return 0;
    }
    char* end = nullptr;
    const long n = path[5] == '/' && path[6] == 'w' ? strtol(path + 7, &end, 10) : -1;
    return n >= 0 && n < kWide && end == path + 10 && *end == '\0' ? 1 : -1;
}

constexpr int kMany = 10000;

// -1: not /many or one of its folders; 0: /many; 1: one of its folders.
int many_kind(const char* path) {
    if (delayMs < 0 || strncmp(path, "/many", 5) != 0) {
        return -1;
    }
    if (path[5] == '\0') {
        return 0;
    }
    char* end = nullptr;
    const long n = path[5] == '/' && path[6] == 'm' ? strtol(path + 7, &end, 10) : -1;
    return n >= 0 && n < kMany && end == path + 12 && *end == '\0' ? 1 : -1;
}

int is_folder(const char* path) {
    for (size_t i = 0; i < std::size(folders); ++i) {
        if (strcmp(path, folders[i]) == 0) {
            return 1;
        }
    }
    int level = 0;
    return tree_kind(path, &level) == 1 || wide_kind(path) >= 0 || many_kind(path) >= 0;
}

void on_release(int signal) {
    (void)signal;
    const int saved = errno; // sem_post may set it under the interrupted code
    released.store(1);
    sem_post(&wake);
    errno = saved;
}

void wait_for_release() {
    while (!released) {
        sem_wait(&wake);
    }
    sem_post(&wake); // the next waiter goes on too
}

bool status_held(const char* path) {
    if (heldStatus == nullptr) {
        return false;
    }
    const size_t length = strlen(heldStatus);
    return strncmp(path, heldStatus, length) == 0 && (path[length] == '\0' || path[length] == '/');
}

void tree_delay(const char* path) {
    int level = 0;
    if (tree_kind(path, &level) == 1) {
        usleep(static_cast<useconds_t>(delayMs) * 1000);
    }
}

int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    (void)fi;
    memset(st, 0, sizeof *st);
    if (status_held(path)) {
        wait_for_release();
    }
    int level = 0;
    if (tree_kind(path, &level) == 2) {
        const char* name = strrchr(path, '/') + 1;
        if (strcmp(name, "gone.txt") == 0) {
            return -ENOENT;
        }
        // A size and a time of its own for each file.
        const size_t length = strlen(path);
        st->st_mode = S_IFREG | 0644;
        st->st_nlink = 1;
        st->st_size = static_cast<off_t>(length * 100 + path[length - 5]);
        st->st_mtime = static_cast<time_t>(1700000000 + length * 3600 + path[length - 5]);
        return 0;
    }
    if (!is_folder(path)) {
        return -ENOENT;
    }
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
}

int fs_opendir(const char* path, struct fuse_file_info* fi) {
    (void)fi;
    if (!is_folder(path)) {
        return -ENOENT;
    }
    if (strcmp(path, held) == 0) {
        wait_for_release();
    }
    tree_delay(path);
    return 0;
}

int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset,
               struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
    (void)offset;
    (void)fi;
    (void)flags;
    fill(buf, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buf, "..", nullptr, 0, fuse_fill_dir_flags{});
    int level = 0;
    if (tree_kind(path, &level) == 1) {
        tree_delay(path);
        const char* const* names[] = {treeTop, treeMiddle, treeBottom};
        const size_t counts[] = {std::size(treeTop), std::size(treeMiddle), std::size(treeBottom)};
        for (size_t i = 0; i < counts[level]; ++i) {
            fill(buf, names[level][i], nullptr, 0, fuse_fill_dir_flags{});
        }
        return 0;
    }
    if (const int wide = wide_kind(path); wide >= 0) {
        if (wide == 0) {
            for (int i = 0; i < kWide; ++i) {
                char name[8];
                snprintf(name, sizeof name, "w%03d", i);
                fill(buf, name, nullptr, 0, fuse_fill_dir_flags{});
            }
        } else {
            usleep(static_cast<useconds_t>(delayMs) * 1000);
        }
        return 0;
    }
    if (many_kind(path) == 0) {
        for (int i = 0; i < kMany; ++i) {
            char name[8];
            snprintf(name, sizeof name, "m%05d", i);
            fill(buf, name, nullptr, 0, fuse_fill_dir_flags{});
        }
        return 0;
    }
    if (many_kind(path) == 1) {
        return 0;
    }
    const size_t length = strlen(path);
    for (size_t i = 1; i < std::size(folders); ++i) {
        const char* folder = folders[i];
        // The direct subfolders: path, a separator (none after the root), one more name.
        const size_t skip = length == 1 ? 1 : length + 1;
        if (strncmp(folder, path, length) == 0 && strlen(folder) > skip &&
            (length == 1 || folder[length] == '/') && strchr(folder + skip, '/') == nullptr) {
            fill(buf, folder + skip, nullptr, 0, fuse_fill_dir_flags{});
        }
    }
    if (length == 1 && delayMs >= 0) {
        fill(buf, "tree", nullptr, 0, fuse_fill_dir_flags{});
        fill(buf, "wide", nullptr, 0, fuse_fill_dir_flags{});
        fill(buf, "many", nullptr, 0, fuse_fill_dir_flags{});
    }
    return 0;
}

fuse_operations Operations() {
    fuse_operations operations{};
    operations.getattr = fs_getattr;
    operations.opendir = fs_opendir;
    operations.readdir = fs_readdir;
    return operations;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: %s MOUNTPOINT HELD [DELAY_MS]\n", argv[0]);
        return 2;
    }
    held = argv[2];
    if (strncmp(held, "getattr:", 8) == 0) {
        heldStatus = held + 8;
    }
    if (argc == 4) {
        delayMs = atoi(argv[3]);
    }
    sem_init(&wake, 0, 0);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_release;
    sigaction(SIGUSR1, &action, nullptr);
    char foreground[] = "-f";
    char option[] = "-o";
    char options[] = "default_permissions,allow_other";
    char* args[] = {argv[0], foreground, option, options, argv[1], nullptr};
    const fuse_operations operations = Operations();
    return fuse_main(5, args, &operations, nullptr);
}
