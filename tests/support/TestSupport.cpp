/*
 * Builds file trees for tests, removes them, and sets the locale and time zone for a test's
 * length. TempDir owns a fresh folder and hands it to RemoveTree() at its end, which empties it
 * through RemoveEntries(). Removal and the chain builder work from folder descriptors with single
 * names, so a tree's full path may be longer than a path argument can be. The scoped classes
 * change state of the whole process, so nested ones must end in reverse order.
 */
#include "TestSupport.h"

#include "engine/PathCollection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace enginetest {
namespace {

// Empties the folder behind dir and takes over the descriptor: closedir() closes it, or the early
// return does when no stream could be made. Entries that cannot be removed are passed over, and
// the caller's rmdir then fails quietly.
void RemoveEntries(int dir) {
    DIR* stream = fdopendir(dir);
    if (stream == nullptr) {
        ::close(dir);
        return;
    }
    while (dirent* entry = readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat info;
        // Not following links makes a link to a folder count as a plain entry: the link is
        // unlinked and its target is left alone.
        if (fstatat(dirfd(stream), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            // Best effort: a folder that keeps its mode is still emptied as far as it can be.
            [[maybe_unused]] const int rc = fchmodat(dirfd(stream), entry->d_name, 0700, 0);
            const int child = openat(dirfd(stream), entry->d_name, O_RDONLY | O_DIRECTORY);
            if (child >= 0) {
                RemoveEntries(child);
            }
            unlinkat(dirfd(stream), entry->d_name, AT_REMOVEDIR);
        } else {
            unlinkat(dirfd(stream), entry->d_name, 0);
        }
    }
    closedir(stream);
}

} // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vespra-test-XXXXXX").string();
    // mkdtemp writes the final name over the X's in pattern. A failure throws because ASSERT_
    // macros cannot be used in a constructor.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    // operator/ only joins strings, so it relies on this separator.
    m_path = pattern + "/";
}

TempDir::~TempDir() {
    RemoveTree(m_path);
}

// Makes one level only: the parent must already exist, and a folder already there fails the test.
void TempDir::MakeFolder(std::string_view relative) const {
    const std::string path = *this / relative;
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path << ": " << std::strerror(errno);
}

void TempDir::MakeFile(std::string_view relative, std::size_t size) const {
    MakeSparseFile(*this / relative, static_cast<long long>(size));
}

void TempDir::MakeLink(std::string_view relative, std::string_view target) const {
    const std::string path = *this / relative;
    // The target is stored as given, so a relative one is resolved from the link's own folder, not
    // from the working directory.
    ASSERT_EQ(symlink(std::string(target).c_str(), path.c_str()), 0) << path;
}

void MakeSparseFile(const std::string& path, long long size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    // The file has just been cut to nothing, so growing it here leaves the whole length a hole
    // that reads as zeros.
    ASSERT_EQ(ftruncate(fd, size), 0) << path;
    close(fd);
}

void SetModified(const std::string& path, long long unixSeconds) {
    // The first entry is the access time, the second the modification time.
    const timespec times[2] = {{static_cast<time_t>(unixSeconds), 0},
                               {static_cast<time_t>(unixSeconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

void RemoveTree(const std::string& path) {
    // A missing path does nothing. A path that is itself a link, given without a trailing
    // separator, is neither followed nor removed.
    const int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (dir >= 0) {
        RemoveEntries(dir);
    }
    rmdir(path.c_str());
}

ScopedLocale::ScopedLocale(const char* name) {
    const char* current = setlocale(LC_ALL, nullptr);
    // Copied because the next setlocale call may overwrite the returned string. If the new locale
    // is refused, the old one stays in force and restoring it changes nothing.
    m_previous = current != nullptr ? current : "C";
    m_ok = setlocale(LC_ALL, name) != nullptr;
}

ScopedLocale::~ScopedLocale() {
    setlocale(LC_ALL, m_previous.c_str());
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
    // Unset and empty are kept apart: an unset TZ means the system's zone, an empty one UTC.
    if (const char* current = getenv("TZ")) {
        m_previous = current;
    }
    setenv("TZ", tz, 1);
    // The C library keeps its own copy of the zone, and localtime_r need not read TZ again without
    // this call.
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (m_previous) {
        setenv("TZ", m_previous->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

std::vector<std::string> Items(const PathCollection& collection) {
    std::vector<std::string> items;
    // Items are numbered from 1, so the last index is Count() itself.
    for (std::size_t i = 1; i <= collection.Count(); ++i) {
        items.emplace_back(collection.Item(i));
    }
    return items;
}

void MakeManyFolders(const std::string& root, int folders) {
    const int perTop = 100;
    for (int made = 0; made < folders;) {
        // Each full group is one top folder and its 100 subfolders, 101 in all, so made is a
        // multiple of 101 here. For 250 folders, t0 and t1 take 101 each and t2 takes the last 48:
        // itself and 47 subfolders.
        const std::string top = root + "t" + std::to_string(made / (perTop + 1));
        ASSERT_EQ(mkdir(top.c_str(), 0755), 0) << top << ": " << std::strerror(errno);
        ++made;
        for (int j = 0; j < perTop && made < folders; ++j, ++made) {
            const std::string sub = top + "/" + std::to_string(j);
            ASSERT_EQ(mkdir(sub.c_str(), 0755), 0) << sub << ": " << std::strerror(errno);
        }
    }
}

void MakeChain(const std::string& root, const std::string& name, int depth,
               const std::string& file) {
    int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    for (int i = 0; i < depth; ++i) {
        // The file goes in before the step down, so root gets one and the deepest folder none.
        // With depth 2 and name "n", files land in root and root/n, while root/n/n stays empty.
        if (!file.empty()) {
            const int made = openat(dir, file.c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(made, 0);
            close(made);
        }
        ASSERT_EQ(mkdirat(dir, name.c_str(), 0755), 0) << std::strerror(errno);
        const int next = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY);
        // The parent is closed once the child is open, so at most two folder descriptors are held
        // at any depth.
        close(dir);
        ASSERT_GE(next, 0);
        dir = next;
    }
    close(dir);
}

void MakeManyFiles(const std::string& root, int files, const std::string& ext) {
    const int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    for (int i = 0; i < files; ++i) {
        const std::string name = "name" + std::to_string(i) + "." + ext;
        // Without O_TRUNC or O_EXCL, a file already there is accepted and keeps its content.
        const int made = openat(dir, name.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(made, 0) << name << ": " << std::strerror(errno);
        close(made);
    }
    close(dir);
}

std::string PastedStars() {
    return std::string(32767, '*');
}

} // namespace enginetest
