// vespra_stallfs MOUNTPOINT HELD: a small user-space file system for tests, mounted in the
// foreground. It holds the folders /slow (with /slow/inside) and /fast (with /fast/one); opening
// the folder HELD (for example "/slow") waits, as a mount that stops answering does, until the
// process gets SIGUSR1. SIGTERM unmounts it and ends it.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <semaphore.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

const char* held;
volatile sig_atomic_t released;
sem_t wake;

const char* const folders[] = {"/", "/slow", "/slow/inside", "/fast", "/fast/one"};

int is_folder(const char* path) {
    for (size_t i = 0; i < std::size(folders); ++i) {
        if (strcmp(path, folders[i]) == 0) {
            return 1;
        }
    }
    return 0;
}

void on_release(int signal) {
    (void)signal;
    released = 1;
    sem_post(&wake);
}

int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    (void)fi;
    memset(st, 0, sizeof *st);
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
        while (!released) {
            sem_wait(&wake);
        }
        sem_post(&wake); // the next waiter goes on too
    }
    return 0;
}

int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset,
               struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
    (void)offset;
    (void)fi;
    (void)flags;
    fill(buf, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buf, "..", nullptr, 0, fuse_fill_dir_flags{});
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
    if (argc != 3) {
        fprintf(stderr, "usage: %s MOUNTPOINT HELD\n", argv[0]);
        return 2;
    }
    held = argv[2];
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
