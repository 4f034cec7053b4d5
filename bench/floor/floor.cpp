// vespra_floor DIR [--txt]
//
// The floor of a search that shows sizes and dates, on one thread: every folder read with
// readdir (dot folders and links to folders not entered), every file (or, with --txt, every
// file whose name ends in ".txt", any case) stated relative to its folder with fstatat. Prints
// the count and the bytes; nothing else is done with the entries.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool g_txtOnly = false;
std::uint64_t g_files = 0;
std::uint64_t g_bytes = 0;
std::int64_t g_newest = 0;

bool EndsWithTxt(const char* name) {
    const std::size_t n = std::strlen(name);
    return n >= 4 && strcasecmp(name + n - 4, ".txt") == 0;
}

void Walk(int fd) {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        unsigned char type = entry->d_type;
        struct stat status;
        if (type == DT_UNKNOWN) {
            if (fstatat(dirfd(dir), name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            type = S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
        }
        if (type == DT_DIR) {
            if (name[0] == '.') {
                continue; // ".", ".." and dot folders
            }
            const int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0) {
                Walk(sub);
            }
            continue;
        }
        if (g_txtOnly && !EndsWithTxt(name)) {
            continue;
        }
        const bool followed = fstatat(dirfd(dir), name, &status, 0) == 0;
        if (followed && S_ISDIR(status.st_mode)) {
            continue; // a link to a folder: not entered, not listed
        }
        if (followed || fstatat(dirfd(dir), name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
            ++g_files;
            g_bytes += static_cast<std::uint64_t>(status.st_size);
            if (status.st_mtim.tv_sec > g_newest) {
                g_newest = status.st_mtim.tv_sec;
            }
        }
    }
    closedir(dir);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [--txt]\n", argv[0]);
        return 2;
    }
    g_txtOnly = argc > 2 && std::strcmp(argv[2], "--txt") == 0;
    const int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    Walk(fd);
    std::printf("%llu files, %llu bytes, newest %lld\n", static_cast<unsigned long long>(g_files),
                static_cast<unsigned long long>(g_bytes), static_cast<long long>(g_newest));
    return 0;
}
