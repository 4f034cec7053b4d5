// The reader threads behind every walk: whatever the tree, the descriptors left, a reader held up
// or a walk started on a pseudo file system, the walks give what one thread reading the tree
// depth first in readdir order gives, and a broken rule fails at once instead of hanging.
#include "ChildProcess.h"
#include "StalledMount.h"
#include "TestSupport.h"
#include "WildcardReference.h"

#include "engine/mVespra.h"
#include "engine/readers/FolderReaders.h"
#include "engine/readers/ReaderPool.h"
#include "engine/rows/FileRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using enginetest::Items;
using enginetest::MakeChain;
using enginetest::SharedTree;
using enginetest::TempDir;
using platform::FolderReaders;
using Paths = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// The walk as the rules tell it, with no engine code: one thread, recursive, each folder read by
// readdir through descriptors (so paths may outgrow PATH_MAX).

bool OnPseudoFileSystem(int fd) {
    struct statfs info;
    if (fstatfs(fd, &info) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case BPF_FS_MAGIC:
        return true;
    default:
        return false;
    }
}

struct Reference {
    std::int64_t count = 0;                     // folders counted below the folder walked
    Paths files;                                // every file, in the walk's order
    std::vector<platform::FileStatus> statuses; // of each of files
    Paths firstLevel;                           // the folders counted in the folder walked
    Paths folders;                              // the folder walked, then every folder counted
    std::vector<Paths> filesOf;                 // the files of each of folders, in readdir order

    // Each folder's files that match, folder after folder: a subfolder search's rows.
    Paths Matching(std::string_view pattern) const {
        Paths rows;
        for (const Paths& files : filesOf) {
            for (const std::string& file : files) {
                if (enginetest::ReferenceMatches(pattern, file.substr(file.rfind('/') + 1))) {
                    rows.push_back(file);
                }
            }
        }
        return rows;
    }
};

// A file's status as the rules give it: a link followed, a dangling link itself.
platform::FileStatus ReferenceStatus(int dir, const char* name) {
    struct stat info;
    if (fstatat(dir, name, &info, 0) != 0 &&
        (fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode))) {
        return {platform::FileStatus::kGone, 0};
    }
    return {static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec)};
}

void ReferenceFolder(int fd, const std::string& path, std::size_t number, Reference& out,
                     std::set<std::pair<dev_t, ino_t>>& seen) {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat own;
        const bool known = fstatat(dirfd(dir), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0;
        if (known && S_ISLNK(own.st_mode)) {
            struct stat target;
            if (fstatat(dirfd(dir), entry->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode)) {
                continue; // a link to a folder: neither walked nor a file
            }
        } else if (known && S_ISDIR(own.st_mode)) {
            if (name[0] == '.') {
                continue;
            }
            const int child =
                openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                struct stat info;
                if (OnPseudoFileSystem(child) || fstat(child, &info) != 0 ||
                    !seen.insert({info.st_dev, info.st_ino}).second) {
                    close(child);
                    continue;
                }
            }
            // Counted and collected even when it cannot be read.
            ++out.count;
            const std::string sub = path + name + "/";
            if (number == 0) {
                out.firstLevel.push_back(sub);
            }
            out.folders.push_back(sub);
            out.filesOf.emplace_back();
            if (child >= 0) {
                ReferenceFolder(child, sub, out.folders.size() - 1, out, seen);
            }
            continue;
        }
        out.files.push_back(path + name);
        out.statuses.push_back(ReferenceStatus(dirfd(dir), entry->d_name));
        out.filesOf[number].push_back(path + name);
    }
    closedir(dir);
}

// root ends with a separator.
Reference ReferenceWalk(const std::string& root) {
    Reference out;
    out.folders.push_back(root);
    out.filesOf.emplace_back();
    std::set<std::pair<dev_t, ino_t>> seen;
    const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0) {
        seen.insert({info.st_dev, info.st_ino});
        ReferenceFolder(fd, root, 0, out, seen);
    } else if (fd >= 0) {
        close(fd);
    }
    return out;
}

// "" when the rows are the same, else where they part: a tree of thousands of rows prints no
// wall of text.
std::string Difference(const Paths& actual, const Paths& expected) {
    if (actual == expected) {
        return "";
    }
    std::size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) {
        ++i;
    }
    std::string text = std::to_string(actual.size()) + " rows instead of " +
                       std::to_string(expected.size()) + "; row " + std::to_string(i + 1) + " is ";
    text += i < actual.size() ? testing::PrintToString(actual[i]) : "missing";
    text += ", expected ";
    text += i < expected.size() ? testing::PrintToString(expected[i]) : "none";
    return text;
}

#define EXPECT_SAME_ROWS(actual, expected) EXPECT_EQ(Difference((actual), (expected)), "")

// The rows of the subfolder search for a pattern: the folder pass, then each folder's kept
// matches; the count goes to count.
Paths FolderPassRows(const std::string& root, const std::string& pattern, std::int64_t& count,
                     Paths* folders = nullptr, const mVespra::ProgressHook& hook = {},
                     mVespra::FileStatuses* statuses = nullptr) {
    PathCollection all;
    all.Add(root);
    mVespra::FolderMatches matches(pattern, hook);
    count = mVespra::WalkFolders(root, all, &matches, hook);
    PathCollection rows;
    for (std::size_t i = 1; i <= all.Count(); ++i) {
        matches.List(i, all.Item(i), rows, statuses);
    }
    if (folders != nullptr) {
        *folders = Items(all);
    }
    return Items(rows);
}

// Sets the readers' hook for the length of a test, so no later test's readers see it.
class BeforeReadHook {
public:
    explicit BeforeReadHook(std::function<void(std::string_view)> hook) {
        FolderReaders::SetBeforeRead(std::move(hook));
    }
    ~BeforeReadHook() { FolderReaders::SetBeforeRead({}); }
    BeforeReadHook(const BeforeReadHook&) = delete;
    BeforeReadHook& operator=(const BeforeReadHook&) = delete;
};

// Undoes what a fixture did outside its folder (mounts), last first, before the folder goes.
class Undo {
public:
    ~Undo() {
        for (auto it = m_steps.rbegin(); it != m_steps.rend(); ++it) {
            (*it)();
        }
    }
    void Add(std::function<void()> step) { m_steps.push_back(std::move(step)); }

private:
    std::vector<std::function<void()>> m_steps;
};

// Mounts for the length of the test; false when this machine does not let it.
bool MountFor(Undo& undo, const char* source, const std::string& target, const char* type,
              unsigned long flags) {
    if (geteuid() != 0 || mount(source, target.c_str(), type, flags, nullptr) != 0) {
        return false;
    }
    undo.Add([target] { umount2(target.c_str(), MNT_DETACH); });
    return true;
}

// ---------------------------------------------------------------------------------------------
// Each tree walked both ways and compared with the reference, row for row.

struct TreeCase {
    const char* name;
    // Builds the tree in dir, and undoes in undo what lies outside it; returns why the tree
    // cannot be built here, or "" when it is.
    std::function<std::string(const TempDir& dir, Undo& undo)> make;
};

void PrintTo(const TreeCase& c, std::ostream* os) {
    *os << c.name;
}

class TreeWalk : public testing::TestWithParam<TreeCase> {};

TEST_P(TreeWalk, BothWalksGiveTheReferenceRowsInItsOrder) {
    TempDir dir;
    Undo undo;
    const std::string skip = GetParam().make(dir, undo);
    if (!skip.empty()) {
        GTEST_SKIP() << skip;
    }
    const std::string& root = dir.Path();
    const Reference ref = ReferenceWalk(root);

    PathCollection files, folders;
    mVespra::FileStatuses statuses;
    EXPECT_EQ(mVespra::WalkFolderTree(root, "*.*", &files, &folders, false, true, {}, &statuses),
              ref.count);
    EXPECT_SAME_ROWS(Items(files), ref.files);
    EXPECT_SAME_ROWS(Items(folders), ref.firstLevel);
    ASSERT_EQ(statuses.size(), files.Count());
    if (files.Count() == ref.files.size()) {
        for (std::size_t i = 0; i < statuses.size(); ++i) {
            EXPECT_EQ(statuses[i].size, ref.statuses[i].size) << ref.files[i];
            EXPECT_EQ(statuses[i].mtime, ref.statuses[i].mtime) << ref.files[i];
        }
    }

    std::map<std::string, platform::FileStatus> statusOf;
    for (std::size_t i = 0; i < ref.files.size(); ++i) {
        statusOf[ref.files[i]] = ref.statuses[i];
    }
    for (const std::string pattern : {"*.txt", "*"}) {
        SCOPED_TRACE(pattern);
        std::int64_t count = 0;
        Paths walked;
        mVespra::FileStatuses matched;
        const Paths rows = FolderPassRows(root, pattern, count, &walked, {}, &matched);
        EXPECT_SAME_ROWS(rows, ref.Matching(pattern));
        EXPECT_EQ(count, ref.count);
        EXPECT_SAME_ROWS(walked, ref.folders);
        // Each match keeps the status read with it.
        ASSERT_EQ(matched.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(matched[i].size, statusOf[rows[i]].size) << rows[i];
            EXPECT_EQ(matched[i].mtime, statusOf[rows[i]].mtime) << rows[i];
        }
    }
}

void MakeFiles(const TempDir& dir, const Paths& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        dir.MakeFile(names[i], 3 * i + 1); // each its own size: statuses cannot trade places
    }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, TreeWalk,
    testing::Values(
        TreeCase{"links to folders and files",
                 [](const TempDir& dir, Undo&) {
                     dir.MakeFolder("A");
                     dir.MakeFolder("A/C");
                     dir.MakeFolder("B");
                     MakeFiles(dir, {"top.txt", "A/a.txt", "A/C/c.txt", "B/b.dat"});
                     dir.MakeLink("to-A", "A");
                     dir.MakeLink("A/C/up", "..");
                     dir.MakeLink("B/absolute", dir.Path());
                     dir.MakeLink("to-file.txt", "A/a.txt");
                     dir.MakeLink("dangling.txt", "nowhere");
                     dir.MakeLink("to-link-to-A", "to-A");
                     // A loop of links resolves to nothing: a file, like a dangling link.
                     dir.MakeLink("loop1.txt", "loop2.txt");
                     dir.MakeLink("loop2.txt", "loop1.txt");
                     dir.MakeLink("self.txt", "self.txt");
                     return std::string();
                 }},
        TreeCase{"dot folders",
                 [](const TempDir& dir, Undo&) {
                     for (const char* folder :
                          {".git", ".git/sub", "A", "A/.cache", "A/..x", "x.", "x./y"}) {
                         dir.MakeFolder(folder);
                     }
                     MakeFiles(dir, {".git/config.txt", ".git/sub/s.txt", "A/.cache/blob.txt",
                                     "A/..x/in.txt", ".dotfile.txt", "A/.hidden.txt", "x./y/y.txt",
                                     "A/a.txt"});
                     return std::string();
                 }},
        TreeCase{"an unreadable folder among others",
                 [](const TempDir& dir, Undo&) {
                     for (const char* folder : {"A", "locked", "locked/inner", "Z", "Z/deep"}) {
                         dir.MakeFolder(folder);
                     }
                     MakeFiles(dir, {"A/a.txt", "locked/secret.txt", "locked/inner/i.txt",
                                     "Z/z.txt", "Z/deep/d.txt", "top.txt"});
                     chmod((dir / "locked").c_str(), 0); // unreadable unless root
                     return std::string();
                 }},
        TreeCase{"names with awful bytes",
                 [](const TempDir& dir, Undo&) {
                     const Paths folders = {"dir\x01\x7f\xc0", "*", "文件夹", " lead", "a..b"};
                     for (const std::string& folder : folders) {
                         dir.MakeFolder(folder);
                     }
                     MakeFiles(dir,
                               {"bad\xff\xfe.txt", "line\nbreak.txt", "*.txt", "?.txt", "\\.txt",
                                "trail .txt ", "报告.TXT", std::string(251, 'x') + ".txt",
                                "dir\x01\x7f\xc0/\xed\xa0\x80.txt", "*/star.txt", "文件夹/内容.txt",
                                " lead/ .txt", "a..b/..txt", "tab\t.txt"});
                     return std::string();
                 }},
        TreeCase{"paths past PATH_MAX",
                 [](const TempDir& dir, Undo&) {
                     MakeChain(dir.Path(), std::string(200, 'n'), 30, "f.txt");
                     return std::string();
                 }},
        TreeCase{"subfolders among many files that match and files that do not",
                 [](const TempDir& dir, Undo&) {
                     Paths names;
                     for (int i = 0; i < 40; ++i) {
                         const std::string folder = "F" + std::to_string(i);
                         dir.MakeFolder(folder);
                         dir.MakeFolder("." + folder);
                         names.push_back(folder + "/in.txt");
                         names.push_back(folder + "/in.dat");
                         names.push_back("." + folder + "/hidden.txt");
                         for (int j = 0; j < 6; ++j) {
                             names.push_back("f" + std::to_string(i * 6 + j) +
                                             (j % 3 == 0 ? ".TXT" : ".dat"));
                         }
                         dir.MakeLink("to-" + folder, folder);
                     }
                     MakeFiles(dir, names);
                     return std::string();
                 }},
        TreeCase{"wider than the readers read ahead",
                 [](const TempDir& dir, Undo&) {
                     // 12 + 192 + 2,880 folders over three levels.
                     for (int i = 0; i < 12; ++i) {
                         const std::string top = "t" + std::to_string(i);
                         dir.MakeFolder(top);
                         for (int j = 0; j < 16; ++j) {
                             const std::string middle = top + "/m" + std::to_string(j);
                             dir.MakeFolder(middle);
                             dir.MakeFile(middle + "/f.txt");
                             for (int k = 0; k < 15; ++k) {
                                 const std::string leaf = middle + "/" + std::to_string(k);
                                 dir.MakeFolder(leaf);
                                 if (k % 4 == 0) {
                                     dir.MakeFile(leaf + "/g.dat", static_cast<std::size_t>(k));
                                 }
                             }
                             dir.MakeFile(middle + "/h.txt");
                         }
                     }
                     return std::string();
                 }},
        TreeCase{"deeper than the readers read ahead",
                 [](const TempDir& dir, Undo&) {
                     MakeChain(dir.Path(), "d", 400, "f.txt");
                     return std::string();
                 }},
        TreeCase{"a bind mount of an ancestor and one of a sibling",
                 [](const TempDir& dir, Undo& undo) {
                     for (const char* folder : {"A", "A/B", "A/B/up", "A/B/twin", "C", "C/D"}) {
                         dir.MakeFolder(folder);
                     }
                     MakeFiles(dir, {"top.txt", "A/a.txt", "A/B/b.txt", "C/c.txt", "C/D/d.txt"});
                     if (!MountFor(undo, dir.Path().c_str(), dir / "A/B/up", nullptr, MS_BIND) ||
                         !MountFor(undo, (dir / "C").c_str(), dir / "A/B/twin", nullptr, MS_BIND)) {
                         return std::string("bind mounts need root");
                     }
                     return std::string();
                 }},
        TreeCase{"a pseudo file system and a real one mounted inside",
                 [](const TempDir& dir, Undo& undo) {
                     dir.MakeFolder("proc");
                     dir.MakeFolder("mem");
                     dir.MakeFile("top.txt");
                     if (!MountFor(undo, "proc", dir / "proc", "proc", 0) ||
                         !MountFor(undo, "tmpfs", dir / "mem", "tmpfs", 0)) {
                         return std::string("mounting proc and tmpfs needs root");
                     }
                     dir.MakeFolder("mem/sub");
                     MakeFiles(dir, {"mem/m.txt", "mem/sub/s.txt"});
                     return std::string();
                 }}),
    [](const testing::TestParamInfo<TreeCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

// A child's verdict on one check: a message on stderr, which the parent prints on failure.
bool Check(bool ok, const char* what, const std::string& detail = "") {
    if (!ok) {
        std::fprintf(stderr, "%s %s\n", what, detail.c_str());
    }
    return ok;
}

// ---------------------------------------------------------------------------------------------
// With only a handful of descriptors each walk gives every row wherever one reader can run, and
// fails as a whole with the error the window reports only where not even that is left; never a
// shorter list.

// The descriptors this process has open.
long OpenDescriptorCount() {
    long count = -1; // the listing's own
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        closedir(dir);
    }
    return count;
}

[[noreturn]] void WalkWithDescriptors(rlim_t limit, const std::string& root, const Reference& ref) {
    alarm(60); // a hang ends as a failure, not as the suite's time-out
    const rlimit low = {limit, limit};
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) {
        std::perror("setrlimit");
        _exit(3);
    }
    bool ok = true;
    // As the window's toolkit may, another thread holds every descriptor left for a while during
    // each pass, from a folder reached on: a reader that finds none must wait for them, or give
    // the search up.
    std::vector<int> taken;
    std::thread holder;
    std::size_t calls = 0;
    const std::size_t takeAt = 3 + limit % 5;
    const auto closeTaken = [&] {
        for (const int fd : taken) {
            close(fd);
        }
        taken.clear();
    };
    const auto release = [&] {
        if (holder.joinable()) {
            holder.join();
        }
        closeTaken();
    };
    const mVespra::ProgressHook hook = [&](std::string_view) {
        if (++calls == takeAt) {
            for (int fd; (fd = dup(2)) >= 0;) {
                taken.push_back(fd);
            }
            holder = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                closeTaken();
            });
        }
    };
    // Runs one pass. A std::system_error is the "no descriptors" failure, allowed only when not
    // even one reader could run: two descriptors free let one open a folder below another.
    const auto pass = [&](const char* name, const std::function<bool()>& body) {
        calls = 0;
        const long free = static_cast<long>(limit) - OpenDescriptorCount();
        try {
            ok = body() && ok;
        } catch (const std::system_error& error) {
            std::fprintf(stderr, "%s: gave up with %ld descriptors free: %s\n", name, free,
                         error.what());
            ok = ok && free < 2;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: threw %s\n", name, error.what());
            ok = false;
        }
        release();
    };
    pass("walk", [&] {
        PathCollection files, folders;
        mVespra::FileStatuses statuses;
        const std::int64_t count =
            mVespra::WalkFolderTree(root, "*.*", &files, &folders, false, true, hook, &statuses);
        bool same = Check(count == ref.count, "walk: count", std::to_string(count));
        same &=
            Check(Items(files) == ref.files, "walk: files", Difference(Items(files), ref.files));
        same &= Check(Items(folders) == ref.firstLevel, "walk: folders");
        same &= Check(statuses.size() == files.Count(), "walk: statuses");
        return same;
    });
    const Paths matching = ref.Matching("*.txt");
    pass("folder pass", [&] {
        std::int64_t count = 0;
        Paths folders;
        const Paths rows = FolderPassRows(root, "*.txt", count, &folders, hook);
        bool same = Check(count == ref.count, "folder pass: count", std::to_string(count));
        same &=
            Check(folders == ref.folders, "folder pass: folders", Difference(folders, ref.folders));
        same &= Check(rows == matching, "folder pass: rows", Difference(rows, matching));
        return same;
    });
    pass("lister", [&] {
        mVespra::FolderLister lister(hook);
        PathCollection rows;
        for (const std::string& folder : ref.folders) {
            lister.List(folder, "*.txt", rows);
        }
        return Check(Items(rows) == matching, "lister: rows", Difference(Items(rows), matching));
    });
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

TEST(FolderReaders, WithFewDescriptorsEveryRowComesWhereOneReaderCanRun) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtimes open a pipe to check each type they meet anew (a "
                    "thread's start, a stream), and here no descriptor is left for it";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SharedTree tree("VESPRA_TEST_FEW_DESCRIPTORS_TREE", [](const TempDir& dir) {
        // 20 + 240 folders and a chain of 40, deeper than any limit below.
        for (int i = 0; i < 20; ++i) {
            const std::string top = "t" + std::to_string(i);
            dir.MakeFolder(top);
            dir.MakeFile(top + "/f.txt");
            for (int j = 0; j < 12; ++j) {
                const std::string sub = top + "/" + std::to_string(j);
                dir.MakeFolder(sub);
                dir.MakeFile(sub + (j % 2 == 0 ? "/s.txt" : "/s.dat"));
            }
            dir.MakeFile(top + "/g.txt");
        }
        MakeChain(dir.Path(), "d", 40, "c.txt");
    });
    const Reference ref = ReferenceWalk(tree.Path());
    ASSERT_EQ(ref.count, 20 + 240 + 40);
    for (rlim_t limit = 10; limit <= 24; ++limit) {
        SCOPED_TRACE(testing::Message() << "ulimit -n " << limit);
        EXPECT_EXIT(WalkWithDescriptors(limit, tree.Path(), ref), testing::ExitedWithCode(0), "");
    }
}

// ---------------------------------------------------------------------------------------------
// A broken rule of the pool throws at once: Take never waits for a folder it will never get.

// Runs run on a thread of its own; one that has not ended after a minute (a Take waiting for a
// folder it will never get, a walk that never ends) fails the whole test program, as nothing it
// holds can be let go of. Not a measure of speed: only so that a hang fails instead of hanging.
void EndsOrFails(const std::function<void()>& run, const char* what) {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread runner([&] {
        run();
        const std::lock_guard<std::mutex> held(lock);
        done = true;
        ended.notify_all();
    });
    std::unique_lock<std::mutex> held(lock);
    if (!ended.wait_for(held, std::chrono::seconds(60), [&] { return done; })) {
        std::fprintf(stderr, "%s did not end\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }
    held.unlock();
    runner.join();
}

// Where the records of a listing's subfolders end: how the readers know them.
std::vector<std::size_t> SubfolderPlaces(const platform::FolderListing& listing) {
    std::vector<std::size_t> places;
    std::size_t pos = 0;
    std::string_view name;
    unsigned char type = 0;
    while (platform::NextRecord(listing.records.get(), listing.used, pos, name, type)) {
        if (type == DT_DIR && name.front() != '.') {
            places.push_back(pos);
        }
    }
    return places;
}

void TakeAmiss(const TempDir& dir, FolderReaders::Settings settings) {
    {
        FolderReaders readers(settings);
        EXPECT_THROW(readers.Take(FolderReaders::Folder()), std::logic_error) << "no folder";
    }
    {
        FolderReaders readers(settings);
        const FolderReaders::Folder root = readers.Request(dir.Path());
        EXPECT_THROW(readers.Subfolder(root, 24), std::logic_error) << "a folder not taken";
        const platform::FolderListing listing = readers.Take(root);
        ASSERT_EQ(listing.result, platform::OpenResult::Opened);
        const std::vector<std::size_t> places = SubfolderPlaces(listing);
        ASSERT_EQ(places.size(), 2u);
        // A place between two subfolders is no subfolder.
        EXPECT_THROW(readers.Subfolder(root, places[0] + 1), std::logic_error) << "not a subfolder";
        const FolderReaders::Folder first = readers.Subfolder(root, places[0]);
        const FolderReaders::Folder second = readers.Subfolder(root, places[1]);
        EXPECT_EQ(readers.Take(second).result, platform::OpenResult::Opened);
        EXPECT_THROW(readers.Take(first), std::logic_error) << "passed by";
        EXPECT_THROW(readers.Subfolder(root, places[0]), std::logic_error) << "gone with it";
        EXPECT_THROW(readers.Take(second), std::logic_error) << "taken twice";
        EXPECT_THROW(readers.Take(root), std::logic_error) << "a parent after its child";
    }
    {
        settings.subfolders = false;
        FolderReaders readers(settings);
        const FolderReaders::Folder a = readers.Request(dir / "A/");
        const FolderReaders::Folder b = readers.Request(dir / "B/");
        EXPECT_EQ(readers.Take(b).result, platform::OpenResult::Opened);
        EXPECT_THROW(readers.Take(a), std::logic_error) << "out of order";
        EXPECT_THROW(readers.Take(b), std::logic_error) << "taken twice";
        // Asked for again, it comes after what was taken.
        EXPECT_EQ(readers.Take(readers.Request(dir / "A/")).result, platform::OpenResult::Opened);
    }
}

TEST(FolderReaders, TakingAFolderPassedByOrOutOfOrderThrowsAtOnce) {
    TempDir dir;
    dir.MakeFolder("A");
    dir.MakeFolder("B");
    dir.MakeFile("A/a.txt");
    FolderReaders::Settings settings;
    EndsOrFails([&] { TakeAmiss(dir, settings); }, "a Take out of the walk's rules");
}

// Folders read while the walk waited go with the one it takes; one of them passed by is let go
// of like any other.
TEST(FolderReaders, AFolderPassedByAmongThoseTakenTogetherThrowsWhenTaken) {
    TempDir dir;
    for (const char* name : {"A", "B", "C"}) {
        dir.MakeFolder(name);
    }
    const std::string a = dir / "A/", b = dir / "B/", c = dir / "C/";
    std::atomic<int> othersSeen{0};
    // A is let go of a while after B and C are started: they are read by then, and go with it.
    const BeforeReadHook hook([&](std::string_view path) {
        if (path != a) {
            ++othersSeen;
            return;
        }
        while (othersSeen < 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    FolderReaders::Settings settings;
    settings.subfolders = false;
    settings.readers = 4;
    FolderReaders readers(settings);
    const FolderReaders::Folder first = readers.Request(a);
    const FolderReaders::Folder second = readers.Request(b);
    const FolderReaders::Folder third = readers.Request(c);
    EXPECT_EQ(readers.Take(first).result, platform::OpenResult::Opened);
    // Taken with A: handed out without waiting.
    const std::uint64_t waitedOut = readers.Counted().slicesWaitedOut;
    EXPECT_EQ(readers.Take(third).result, platform::OpenResult::Opened);
    EXPECT_EQ(readers.Counted().slicesWaitedOut, waitedOut);
    EXPECT_THROW(readers.Take(second), std::logic_error) << "passed by";
    EXPECT_THROW(readers.Take(third), std::logic_error) << "taken twice";
}

// ---------------------------------------------------------------------------------------------
// A reader held up, as by a stalled mount: the walk waits for it, calls its hook for the folder
// once it has it (not while it waits), and gives every row in order; the pool ends without
// waiting for the reader.

struct StallCase {
    const char* kind;
    // Runs the search, progress as its hook; returns its rows and the reference's.
    std::function<std::pair<Paths, Paths>(const std::string& root, const std::string& stalled,
                                          const mVespra::ProgressHook& progress)>
        search;
    std::size_t callsThere; // the hook's calls naming the stalled folder
};

void PrintTo(const StallCase& c, std::ostream* os) {
    *os << c.kind;
}

class StalledReader : public testing::TestWithParam<StallCase> {};

TEST_P(StalledReader, TheHookRunsForTheFolderOnceReadAndEveryRowComesInOrder) {
    TempDir dir;
    for (const char* folder : {"a", "a/stalled", "a/stalled/inner", "b", "b/c"}) {
        dir.MakeFolder(folder);
    }
    MakeFiles(dir, {"top.txt", "a/a.txt", "a/stalled/s.txt", "a/stalled/inner/i.txt",
                    "a/stalled/s.dat", "a/z.txt", "b/b.txt", "b/c/c.txt"});
    const std::string stalled = dir / "a/stalled";
    const BeforeReadHook hook([stalled](std::string_view path) {
        if (path == stalled || path == stalled + "/") {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    std::size_t callsThere = 0;
    const mVespra::ProgressHook progress = [&](std::string_view folder) {
        if (folder == stalled + "/") {
            ++callsThere;
        }
    };
    const auto [rows, expected] = GetParam().search(dir.Path(), stalled + "/", progress);
    EXPECT_SAME_ROWS(rows, expected);
    EXPECT_FALSE(expected.empty());
    // The walk's thread waits for the reader; the hook is told of the folder once it is reached.
    EXPECT_EQ(callsThere, GetParam().callsThere);
}

INSTANTIATE_TEST_SUITE_P(
    Searches, StalledReader,
    testing::Values(StallCase{"Walk",
                              [](const std::string& root, const std::string&,
                                 const mVespra::ProgressHook& progress) {
                                  PathCollection files;
                                  mVespra::FileStatuses statuses;
                                  mVespra::WalkFolderTree(root, "*.*", &files, nullptr, false,
                                                          false, progress, &statuses);
                                  EXPECT_EQ(statuses.size(), files.Count());
                                  return std::pair{Items(files), ReferenceWalk(root).files};
                              },
                              1},
                    StallCase{"FolderPass",
                              [](const std::string& root, const std::string&,
                                 const mVespra::ProgressHook& progress) {
                                  std::int64_t count = 0;
                                  Paths rows =
                                      FolderPassRows(root, "*.txt", count, nullptr, progress);
                                  return std::pair{rows, ReferenceWalk(root).Matching("*.txt")};
                              },
                              2},
                    StallCase{"ListFolderFiles",
                              [](const std::string&, const std::string& stalled,
                                 const mVespra::ProgressHook& progress) {
                                  PathCollection files;
                                  mVespra::ListFolderFiles(stalled, "*.txt", files, progress);
                                  return std::pair{Items(files), Paths{stalled + "s.txt"}};
                              },
                              1},
                    StallCase{"FolderLister",
                              [](const std::string& root, const std::string&,
                                 const mVespra::ProgressHook& progress) {
                                  const Reference ref = ReferenceWalk(root);
                                  mVespra::FolderLister lister(progress);
                                  PathCollection files;
                                  for (const std::string& folder : ref.folders) {
                                      lister.List(folder, "*.txt", files);
                                  }
                                  return std::pair{Items(files), ref.Matching("*.txt")};
                              },
                              1}),
    [](const testing::TestParamInfo<StallCase>& info) { return std::string(info.param.kind); });

// What a reader held up in the hook tells the test; shared, as the reader may outlive the test.
struct Hold {
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
};

std::function<void(std::string_view)> HoldUp(const std::shared_ptr<Hold>& hold,
                                             const std::string& folder) {
    return [hold, folder](std::string_view path) {
        if (path.substr(0, folder.size()) == folder) {
            hold->entered = true;
            std::this_thread::sleep_for(std::chrono::seconds(3));
            hold->left = true;
        }
    };
}

// Waits (without a deadline worth the name) for the reader to leave, so it touches nothing of a
// later test.
void AwaitLeaving(const Hold& hold) {
    while (!hold.left) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(FolderReaders, APoolEndsWhileAReaderIsHeldUp) {
    TempDir dir;
    dir.MakeFolder("held");
    const auto hold = std::make_shared<Hold>();
    {
        const BeforeReadHook hook(HoldUp(hold, dir / "held"));
        auto readers = std::make_unique<FolderReaders>(FolderReaders::Settings{});
        readers->Request(dir / "held/");
        // Not a measure of speed: only so that a reader that never comes fails the test.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!hold->entered && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(hold->entered) << "no reader came to the folder";
        readers.reset();
        EXPECT_FALSE(hold->left) << "the pool's end waited for the reader held up";
    }
    AwaitLeaving(*hold);
}

TEST(FolderReaders, AWalkGivenUpWhileAReaderIsHeldUpEndsAtOnce) {
    TempDir dir;
    dir.MakeFolder("a");
    dir.MakeFolder("a/held");
    dir.MakeFile("a/held/h.txt");
    const auto hold = std::make_shared<Hold>();
    struct GivenUp {};
    {
        const BeforeReadHook hook(HoldUp(hold, dir / "a/held"));
        // A cancel: the hook throws at the folder before the one held up, once a reader is held
        // up in that one.
        const mVespra::ProgressHook cancel = [&](std::string_view folder) {
            if (folder != dir / "a/") {
                return;
            }
            // Not a measure of speed: only so that a reader that never comes fails the test.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!hold->entered && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            throw GivenUp();
        };
        PathCollection files;
        EXPECT_THROW(
            mVespra::WalkFolderTree(dir.Path(), "*.*", &files, nullptr, false, false, cancel),
            GivenUp);
        EXPECT_TRUE(hold->entered) << "no reader came to the folder";
        EXPECT_FALSE(hold->left) << "the walk's end waited for the reader held up";
    }
    AwaitLeaving(*hold);
}

// ---------------------------------------------------------------------------------------------
// A walk started inside a kernel pseudo file system lists that folder and enters nothing below.

class PseudoStart : public testing::TestWithParam<const char*> {};

TEST_P(PseudoStart, NoSubfolderIsEntered) {
    const std::string start = GetParam();
    struct stat info;
    if (stat(start.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        GTEST_SKIP() << start << " is absent here";
    }
    PathCollection files, folders;
    EXPECT_EQ(mVespra::WalkFolderTree(start, "*.*", &files, &folders, false, true), 0);
    EXPECT_EQ(Items(folders), Paths{});
    PathCollection all;
    EXPECT_EQ(mVespra::WalkFolderTree(start, "*.*", nullptr, &all, true, false), 0);
    EXPECT_EQ(Items(all), Paths{});
    std::int64_t count = -1;
    Paths walked;
    FolderPassRows(start, "*", count, &walked);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(walked, Paths{start});
}

INSTANTIATE_TEST_SUITE_P(Kernel, PseudoStart,
                         testing::Values("/proc/self", "/proc/self/", "/proc/", "/sys",
                                         "/sys/kernel/"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name + std::to_string(info.index);
                         });

// ---------------------------------------------------------------------------------------------
// An unreadable folder, for real: as root permissions do not hold, so the walk runs in a child
// that leaves root (another user, or a user namespace in which the fixture's owner is nobody).

bool LeaveRoot() {
    if (geteuid() != 0) {
        return true;
    }
    if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0) {
        return true;
    }
    return unshare(CLONE_NEWUSER) == 0;
}

// Whether a child can leave root and then read folder: a child of a fork, which does nothing
// else.
bool CanWalkWithoutRoot(const std::string& folder) {
    const pid_t child = fork();
    if (child == 0) {
        const bool ok = LeaveRoot() && access(folder.c_str(), R_OK | X_OK) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

[[noreturn]] void WalkWithoutRoot(const std::string& root) {
    alarm(60);
    if (!Check(LeaveRoot(), "could not leave root") ||
        !Check(access((root + "locked").c_str(), R_OK) != 0, "locked is readable")) {
        _exit(3);
    }
    const Reference ref = ReferenceWalk(root);
    bool ok = true;
    PathCollection folders;
    ok &= Check(mVespra::WalkFolderTree(root, "*.*", nullptr, &folders, true, false) == ref.count,
                "folders: count");
    const Paths below(ref.folders.begin() + 1, ref.folders.end());
    ok &= Check(Items(folders) == below, "folders: collection", Difference(Items(folders), below));
    // Counted at its place, with nothing from inside it.
    for (const char* locked : {"locked/", "A/locked/"}) {
        ok &= Check(std::count(ref.folders.begin(), ref.folders.end(), root + locked) == 1,
                    "the reference lost", locked);
    }
    PathCollection files, firstLevel;
    mVespra::FileStatuses statuses;
    ok &= Check(mVespra::WalkFolderTree(root, "*.*", &files, &firstLevel, false, true, {},
                                        &statuses) == ref.count,
                "walk: count");
    ok &= Check(Items(firstLevel) == ref.firstLevel, "walk: folders");
    ok &= Check(Items(files) == ref.files, "walk: files", Difference(Items(files), ref.files));
    ok &= Check(statuses.size() == files.Count(), "walk: statuses");
    for (const std::string& file : Items(files)) {
        ok &= Check(file.find("locked/") == std::string::npos, "listed from inside", file);
    }
    // The folders after the unreadable ones keep their numbers: their matches come under them.
    std::int64_t count = 0;
    Paths walked;
    const Paths rows = FolderPassRows(root, "*.txt", count, &walked);
    ok &= Check(count == ref.count, "folder pass: count");
    ok &= Check(walked == ref.folders, "folder pass: folders", Difference(walked, ref.folders));
    ok &= Check(rows == ref.Matching("*.txt"), "folder pass: rows",
                Difference(rows, ref.Matching("*.txt")));
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

TEST(Walker, UnreadableFolderIsCountedButContributesNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SharedTree tree("VESPRA_TEST_UNREADABLE_TREE", [](const TempDir& dir) {
        // Siblings on both sides of each locked folder, whatever order the file system lists.
        for (const char* folder : {"A", "A/locked", "A/locked/sub", "A/after", "locked",
                                   "locked/sub", "S1", "S2", "S2/deep", "S3"}) {
            dir.MakeFolder(folder);
        }
        MakeFiles(dir, {"top.txt", "A/a.txt", "A/locked/l.txt", "A/after/after.txt",
                        "locked/secret.txt", "locked/sub/s.txt", "S1/one.txt", "S2/two.txt",
                        "S2/deep/deep.txt", "S3/three.txt", "S3/three.dat"});
        chmod((dir / "locked").c_str(), 0);
        chmod((dir / "A/locked").c_str(), 0);
        chmod(dir.Path().c_str(), 0755); // made 0700: the other user must get in
    });
    if (!CanWalkWithoutRoot(tree.Path())) {
        GTEST_SKIP() << "neither another user nor a user namespace can be had here";
    }
    EXPECT_EXIT(WalkWithoutRoot(tree.Path()), testing::ExitedWithCode(0), "");
}

// Files whose status cannot be read (a folder that may be listed but not searched): each is
// still a row, in its place, with no size or date, and the rows around it keep theirs.
[[noreturn]] void ListUnstatableFiles(const std::string& root) {
    alarm(60);
    if (!Check(LeaveRoot(), "could not leave root")) {
        _exit(3);
    }
    const Reference ref = ReferenceWalk(root);
    bool ok = true;
    std::size_t blind = 0;
    for (std::size_t i = 0; i < ref.files.size(); ++i) {
        const bool inside = ref.files[i].find("/blind/") != std::string::npos;
        blind += inside;
        ok &= Check(inside == (ref.statuses[i].size < 0), "the reference read", ref.files[i]);
    }
    ok &= Check(blind == 3, "blind files in the reference", std::to_string(blind));
    const auto same = [&](const char* what, const PathCollection& files,
                          const mVespra::FileStatuses& statuses, const Paths& expectedFiles,
                          const std::vector<platform::FileStatus>& expected) {
        ok &= Check(Items(files) == expectedFiles, what, Difference(Items(files), expectedFiles));
        ok &= Check(statuses.size() == expected.size(), what, "statuses");
        mVespra::FileRows rows;
        for (std::size_t i = 0; i < statuses.size() && i < expected.size(); ++i) {
            const std::string& file = expectedFiles[i];
            const bool unread = expected[i].size < 0;
            ok &= Check(unread ? statuses[i].size < 0 : statuses[i].size == expected[i].size, what,
                        file + ": size " + std::to_string(statuses[i].size));
            ok &= Check(unread || statuses[i].mtime == expected[i].mtime, what, file + ": date");
            std::string size, date;
            const std::uint32_t row = rows.Add(file, statuses[i]);
            rows.AppendSizeText(row, size);
            rows.AppendDateText(row, date);
            ok &= Check(size.empty() == unread && date.empty() == unread, what,
                        file + ": texts '" + size + "' '" + date + "'");
        }
    };
    PathCollection files, folders;
    mVespra::FileStatuses statuses;
    const std::int64_t count =
        mVespra::WalkFolderTree(root, "*.*", &files, &folders, false, true, {}, &statuses);
    ok &= Check(count == ref.count, "walk: count", std::to_string(count));
    same("walk", files, statuses, ref.files, ref.statuses);
    // One folder alone, as the search without subfolders lists it.
    const std::size_t blindFolder =
        std::find(ref.folders.begin(), ref.folders.end(), root + "blind/") - ref.folders.begin();
    Paths expectedFiles;
    std::vector<platform::FileStatus> expected;
    for (std::size_t i = 0; i < ref.files.size(); ++i) {
        if (ref.files[i].rfind(root + "blind/", 0) == 0) {
            expectedFiles.push_back(ref.files[i]);
            expected.push_back(ref.statuses[i]);
        }
    }
    ok &= Check(blindFolder < ref.folders.size(), "no blind folder");
    PathCollection one;
    mVespra::FileStatuses oneStatuses;
    mVespra::ListFolderFiles(root + "blind/", "*.*", one, {}, &oneStatuses);
    same("one folder", one, oneStatuses, expectedFiles, expected);
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

TEST(Walker, AFileWhoseStatusCannotBeReadIsListedWithoutSizeOrDate) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SharedTree tree("VESPRA_TEST_UNSTATABLE_TREE", [](const TempDir& dir) {
        for (const char* folder : {"A", "blind", "Z"}) {
            dir.MakeFolder(folder);
        }
        dir.MakeFile("A/a.txt", 10);
        dir.MakeFile("blind/x.txt", 20);
        dir.MakeFile("blind/y.dat", 30);
        dir.MakeFile("blind/z.txt", 40);
        dir.MakeFile("Z/z.txt", 50);
        dir.MakeFile("top.txt", 60);
        chmod((dir / "blind").c_str(), 0744); // listed, but its files' status not read
        chmod(dir.Path().c_str(), 0755);
    });
    if (!CanWalkWithoutRoot(tree.Path())) {
        GTEST_SKIP() << "neither another user nor a user namespace can be had here";
    }
    EXPECT_EXIT(ListUnstatableFiles(tree.Path()), testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------------
// The read-ahead full: folders read far ahead (siblings listed after a chain) fill it while the
// chain is read; the bush below the chain is still read by every reader at once, and the walk
// gives every row.

// Sets the readers' count and read-ahead bounds for the length of a test.
class Tuned {
public:
    explicit Tuned(const FolderReaders::Tuning& tuning) { FolderReaders::SetTuning(tuning); }
    ~Tuned() { FolderReaders::SetTuning({}); }
    Tuned(const Tuned&) = delete;
    Tuned& operator=(const Tuned&) = delete;
};

// The names of a folder's entries in the order the file system lists them.
Paths ListedOrder(const std::string& folder) {
    Paths names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') {
                names.emplace_back(entry->d_name);
            }
        }
        closedir(dir);
    }
    return names;
}

TEST(FolderReaders, AFullReadAheadStillReadsAsManyFoldersAsThereAreReaders) {
    TempDir dir;
    constexpr int kSiblings = 60;
    for (int i = 0; i < kSiblings; ++i) {
        dir.MakeFolder("s" + std::to_string(i));
    }
    // The chain's head among the first few the file system lists, whatever its order of names.
    std::string head;
    for (int i = 0; i < 400 && head.empty(); ++i) {
        const std::string name = "chain" + std::to_string(i);
        dir.MakeFolder(name);
        const Paths order = ListedOrder(dir.Path());
        if (std::find(order.begin(), std::min(order.end(), order.begin() + 4), name) !=
            std::min(order.end(), order.begin() + 4)) {
            head = name;
        } else {
            rmdir((dir / name).c_str());
        }
    }
    if (head.empty()) {
        GTEST_SKIP() << "no name lands among the first folders listed here";
    }
    std::string chain = head;
    for (int i = 0; i < 4; ++i) {
        chain += "/c";
        dir.MakeFolder(chain);
    }
    for (int i = 0; i < 6; ++i) {
        const std::string branch = chain + "/b" + std::to_string(i);
        dir.MakeFolder(branch);
        dir.MakeFile(branch + "/f.txt");
        for (int j = 0; j < 4; ++j) {
            dir.MakeFolder(branch + "/" + std::to_string(j));
            dir.MakeFile(branch + "/" + std::to_string(j) + "/g.txt");
        }
    }
    const Reference ref = ReferenceWalk(dir.Path());

    const Tuned tuned({4, 8, 0});
    const std::string chainPath = dir / head;
    const std::string bush = dir / chain + "/";
    std::atomic<int> inBush{0}, mostInBush{0};
    const BeforeReadHook hook([&](std::string_view path) {
        if (path.substr(0, chainPath.size()) != chainPath) {
            return;
        }
        if (path.size() <= bush.size()) {
            // The chain, slow enough that the siblings after it fill the read-ahead meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return;
        }
        const int now = ++inBush;
        int most = mostInBush;
        while (now > most && !mostInBush.compare_exchange_weak(most, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        --inBush;
    });
    PathCollection files;
    EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", &files, nullptr, false, false), ref.count);
    EXPECT_SAME_ROWS(Items(files), ref.files);
    EXPECT_GE(mostInBush.load(), 2) << "the bush was read one folder at a time";
}

// The subfolders a reader finds go to the readers waiting idle at once: the readers read them
// side by side, not one reader one after another.
TEST(FolderReaders, IdleReadersAreWokenForTheSubfoldersFound) {
    TempDir dir;
    for (int i = 0; i < 8; ++i) {
        dir.MakeFolder("sub" + std::to_string(i));
        dir.MakeFile("sub" + std::to_string(i) + "/f.txt");
    }
    const Tuned tuned({4, 0, 0});
    const std::string subs = dir / "sub";
    std::atomic<int> reading{0}, most{0};
    const BeforeReadHook hook([&](std::string_view path) {
        if (path.substr(0, subs.size()) != subs) {
            // The start folder: slow enough that every reader waits idle when its subfolders
            // are found.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return;
        }
        const int now = ++reading;
        int seen = most;
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        --reading;
    });
    PathCollection files;
    EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", &files, nullptr, false, false), 8);
    EXPECT_EQ(files.Count(), 8u);
    EXPECT_GE(most.load(), 3) << "the subfolders found were not handed to the idle readers";
}

// A slow walk (a window slow to paint) keeps the read-ahead near its bound: the readers start
// again once a few folders were taken, not only when the walk has taken them all and must wait.
TEST(FolderReaders, TheReadAheadRefillsBeforeTheWalkRunsDry) {
    TempDir dir;
    constexpr int kFolders = 60;
    for (int i = 0; i < kFolders; ++i) {
        dir.MakeFolder("w" + std::to_string(i));
    }
    const Tuned tuned({2, 8, 0});
    std::atomic<int> read{0};
    const BeforeReadHook hook([&](std::string_view) { ++read; });
    int entered = 0;
    int leastAhead = kFolders;
    std::string last;
    // Called for each folder reached, and again while the walk waits for one.
    const mVespra::ProgressHook slow = [&](std::string_view folder) {
        if (folder.size() > dir.Path().size() && folder.back() == '/' && folder != last) {
            last = folder;
            ++entered;
            if (entered > 12 && entered < kFolders - 12) {
                leastAhead = std::min(leastAhead, read.load() - entered);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    PathCollection folders;
    EXPECT_EQ(mVespra::WalkFolderTree(dir.Path(), "*.*", nullptr, &folders, true, false, slow),
              kFolders);
    // The readers are far faster than the walk: folders the walk reaches were read well before.
    EXPECT_GE(leastAhead, 5) << "the walk took everything read ahead before reading resumed";
}

// ---------------------------------------------------------------------------------------------
// A mount that is already stalled when the search starts: the start folder's open and its file
// system's kind wait in the kernel on a reader, never on the walk's thread, which waits for the
// readers, and goes on once the mount lets go.

// The system call a thread of this process is in now: its number, or -1 while it runs.
long SystemCallOf(pid_t thread) {
    std::FILE* file =
        std::fopen(("/proc/self/task/" + std::to_string(thread) + "/syscall").c_str(), "r");
    if (file == nullptr) {
        return -1;
    }
    long number = -1;
    if (std::fscanf(file, "%ld", &number) != 1) {
        number = -1;
    }
    std::fclose(file);
    return number;
}

class StalledStart : public testing::TestWithParam<const char*> {};

TEST_P(StalledStart, TheWalksThreadWaitsForTheReadersNotInTheFileSystem) {
    // The whole mount held: its root's open waits in the kernel until released.
    testsupport::StalledMount mount("/");
    if (!mount.Mounted()) {
        GTEST_SKIP() << "no user-space file system can be mounted here";
    }
    const std::string start = mount.Path() + "/";
    const std::string kind = GetParam();
    std::atomic<pid_t> walker{0};
    std::atomic<bool> done{false};
    std::thread search([&] {
        walker = static_cast<pid_t>(::syscall(SYS_gettid));
        try {
            PathCollection files, folders;
            if (kind == "walk") {
                mVespra::WalkFolderTree(start, "*.*", &files, &folders, false, true);
            } else if (kind == "folder pass") {
                mVespra::FolderMatches matches("*.txt");
                folders.Add(start);
                mVespra::WalkFolders(start, folders, &matches);
            } else {
                mVespra::ListFolderFiles(start, "*.txt", files);
            }
        } catch (...) {
        }
        done = true;
    });
    while (walker == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // While the mount holds, the walk's thread is seen only waiting for the pool's wake-ups.
    std::set<long> calls;
    for (int look = 0; look < 100 && !done; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        if (const long call = SystemCallOf(walker); call >= 0) {
            calls.insert(call);
        }
    }
    EXPECT_FALSE(done) << "the walk did not wait for the stalled start folder";
    EXPECT_EQ(calls, std::set<long>{SYS_futex}) << "the walk's thread called into the system";
    mount.Release();
    // Not a measure of speed: the bound only keeps a thread held in the kernel from hanging the
    // suite, and closing the connection lets it go.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(done) << "the walk did not go on once the mount let go";
    if (done) {
        search.join();
    } else {
        search.detach();
    }
}

INSTANTIATE_TEST_SUITE_P(Searches, StalledStart,
                         testing::Values("walk", "folder pass", "one folder"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// A user-space file system whose folders answer after a while, as a slow network mount's do:
// folders finish in another order than the walk's, and every row comes as the one-thread walk
// gives it, in its order, also that of a file gone between its folder's listing and its status.
TEST(FolderReaders, AWalkOverASlowFileSystemGivesTheReferenceRowsInItsOrder) {
    testsupport::StalledMount mount("/nothing-held", 30);
    if (!mount.Mounted()) {
        GTEST_SKIP() << "no user-space file system can be mounted here";
    }
    const std::string root = mount.Path() + "/tree/";
    const Reference ref = ReferenceWalk(root);
    ASSERT_EQ(ref.count, 3 + 3 * 2);
    ASSERT_EQ(ref.files.size(), 1u + 3 * 2 + 3 * 2 * 3);
    PathCollection files, folders;
    mVespra::FileStatuses statuses;
    EXPECT_EQ(mVespra::WalkFolderTree(root, "*.*", &files, &folders, false, true, {}, &statuses),
              ref.count);
    EXPECT_SAME_ROWS(Items(files), ref.files);
    EXPECT_EQ(Items(folders), ref.firstLevel);
    ASSERT_EQ(statuses.size(), ref.statuses.size());
    // A file gone since its folder was listed keeps its row, with no size or date.
    mVespra::FileRows rows;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        const bool gone = ref.files[i].size() > 8 &&
                          ref.files[i].compare(ref.files[i].size() - 8, 8, "gone.txt") == 0;
        EXPECT_EQ(ref.statuses[i].size < 0, gone) << ref.files[i];
        EXPECT_EQ(statuses[i].size, ref.statuses[i].size) << ref.files[i];
        EXPECT_EQ(statuses[i].mtime, ref.statuses[i].mtime) << ref.files[i];
        std::string size, date;
        const std::uint32_t row = rows.Add(ref.files[i], statuses[i]);
        rows.AppendSizeText(row, size);
        rows.AppendDateText(row, date);
        EXPECT_EQ(size.empty(), gone) << ref.files[i] << ": " << size;
        EXPECT_EQ(date.empty(), gone) << ref.files[i] << ": " << date;
    }
    std::int64_t count = 0;
    Paths walked;
    EXPECT_SAME_ROWS(FolderPassRows(root, "*.txt", count, &walked), ref.Matching("*.txt"));
    EXPECT_EQ(count, ref.count);
    EXPECT_SAME_ROWS(walked, ref.folders);
}

// ---------------------------------------------------------------------------------------------
// A subfolder swapped for a link to a folder outside the tree between its listing and its open
// is never followed, with every descriptor limit: relative to its parent held, or by the path
// of a folder above it when none is held.

// The fixture of one run, made inside a folder the parent process removes.
[[noreturn]] void SwapForALink(const std::string& container, rlim_t limit) {
    alarm(60);
    std::string made = container + "run-XXXXXX";
    if (mkdtemp(made.data()) == nullptr) {
        _exit(3);
    }
    const std::string root = made + "/";
    for (const char* folder : {"tree", "tree/A", "tree/A/B", "tree/A/B/victim", "tree/A/B/keep",
                               "outside", "outside/deeper"}) {
        mkdir((root + folder).c_str(), 0755);
    }
    for (const char* file : {"tree/top.txt", "tree/A/B/victim/mine.txt", "tree/A/B/keep/k.txt",
                             "outside/secret.txt", "outside/deeper/secret2.txt"}) {
        close(open((root + file).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    const std::string victim = root + "tree/A/B/victim";
    FolderReaders::SetBeforeRead([&](std::string_view path) {
        if (path == victim) {
            rename(victim.c_str(), (root + "moved").c_str());
            if (symlink((root + "outside").c_str(), victim.c_str()) != 0) {
                std::perror("symlink");
            }
        }
    });
    if (limit != 0) {
        const rlimit low = {limit, limit};
        setrlimit(RLIMIT_NOFILE, &low);
    }
    bool ok = true;
    try {
        PathCollection all, folders;
        const std::int64_t count =
            mVespra::WalkFolderTree(root + "tree/", "*.*", &all, &folders, false, true);
        for (const std::string& file : Items(all)) {
            ok &= Check(file.find("secret") == std::string::npos, "followed the link to", file);
        }
        ok &= Check(count >= 3, "count", std::to_string(count));
        const Paths expected = {root + "tree/A/B/keep/k.txt", root + "tree/top.txt"};
        Paths rows = Items(all);
        std::sort(rows.begin(), rows.end());
        ok &= Check(rows == expected, "rows", Difference(rows, expected));
    } catch (const std::exception& error) {
        ok = Check(false, "threw", error.what());
    }
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

TEST(FolderReaders, AFolderSwappedForALinkIsNotFollowedWithAnyDescriptorLimit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SharedTree container("VESPRA_TEST_LINK_SWAP", [](const TempDir&) {});
    for (const rlim_t limit : {rlim_t{0}, rlim_t{12}, rlim_t{16}, rlim_t{24}}) {
        SCOPED_TRACE(testing::Message() << "ulimit -n " << limit);
        EXPECT_EXIT(SwapForALink(container.Path(), limit), testing::ExitedWithCode(0), "");
    }
}

// ---------------------------------------------------------------------------------------------
// Few threads: a pool that can start fewer readers than it wants runs with those it has; one
// that can start none reads every folder on the walk's own thread; neither leaves a thread.

long TasksOf(uid_t user) {
    long tasks = 0;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            struct stat info;
            const std::string path = std::string("/proc/") + entry->d_name;
            if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])) ||
                stat(path.c_str(), &info) != 0 || info.st_uid != user) {
                continue;
            }
            const Paths threads = ListedOrder(path + "/task");
            tasks += static_cast<long>(threads.size());
        }
        closedir(proc);
    }
    return tasks;
}

// Waits for this process's reader threads to leave; false when some stay.
bool OnlyThisThread() {
    for (int i = 0; i < 400; ++i) {
        if (ListedOrder("/proc/self/task").size() == 1) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

[[noreturn]] void WalkWithFewThreads(const std::string& root) {
    alarm(60);
    const uid_t user = enginetest::UserOfItsOwn();
    if (!Check(setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(user) == 0,
               "could not leave root")) {
        _exit(3);
    }
    const Reference ref = ReferenceWalk(root);
    // The user's tasks elsewhere count too.
    const long others = TasksOf(user) - 1;
    bool ok = true;
    rlimit hard{};
    getrlimit(RLIMIT_NPROC, &hard);
    // The threads that read folders: with none to be had, only this one.
    std::mutex lock;
    std::set<std::thread::id> readBy;
    FolderReaders::SetBeforeRead([&](std::string_view) {
        const std::lock_guard<std::mutex> held(lock);
        readBy.insert(std::this_thread::get_id());
    });
    for (const long threads : {1L, 2L, 3L, 1L, 64L}) {
        const rlimit limit = {static_cast<rlim_t>(others + threads), hard.rlim_max};
        if (setrlimit(RLIMIT_NPROC, &limit) != 0) {
            _exit(3);
        }
        const std::string what = "with " + std::to_string(threads) + " threads:";
        {
            const std::lock_guard<std::mutex> held(lock);
            readBy.clear();
        }
        PathCollection files;
        try {
            mVespra::WalkFolderTree(root, "*.*", &files, nullptr, false, false);
            ok &=
                Check(Items(files) == ref.files, what.c_str(), Difference(Items(files), ref.files));
        } catch (const std::exception& error) {
            ok &= Check(false, what.c_str(), error.what());
        }
        if (threads == 1) {
            const std::lock_guard<std::mutex> held(lock);
            ok &= Check(readBy.size() == 1 && *readBy.begin() == std::this_thread::get_id(),
                        what.c_str(), "folders read on another thread, or none read");
        }
        ok &= Check(OnlyThisThread(), what.c_str(), "threads left behind");
    }
    FolderReaders::SetBeforeRead({});
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

TEST(FolderReaders, WithFewThreadsTheWalkRunsOnThoseItHasOrOnItsOwnThreadLeavingNone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (geteuid() != 0) {
        GTEST_SKIP() << "a limit of threads that holds needs a user other than root, so root";
    }
    if (const std::string why = testsupport::WhyNoUser(enginetest::UserOfItsOwn(), 65534);
        !why.empty()) {
        GTEST_SKIP() << why;
    }
    const SharedTree tree("VESPRA_TEST_FEW_THREADS_TREE", [](const TempDir& dir) {
        for (int i = 0; i < 10; ++i) {
            const std::string top = "t" + std::to_string(i);
            dir.MakeFolder(top);
            dir.MakeFile(top + "/f.txt");
            dir.MakeFolder(top + "/sub");
            dir.MakeFile(top + "/sub/g.txt");
        }
        chmod(dir.Path().c_str(), 0755);
    });
    EXPECT_EXIT(WalkWithFewThreads(tree.Path()), testing::ExitedWithCode(0), "");
}

// Every reader thread start fails for the length of a test.
class NoThreadStarts {
public:
    NoThreadStarts() { readers::ReaderPool::FailThreadStarts(true); }
    ~NoThreadStarts() { readers::ReaderPool::FailThreadStarts(false); }
    NoThreadStarts(const NoThreadStarts&) = delete;
    NoThreadStarts& operator=(const NoThreadStarts&) = delete;
};

// With no thread to be had, the walk's thread reads each folder itself: every row of both walks
// comes in the walk's order, each folder read once and all of them on that thread, within a
// read-ahead as small as it gets too.
TEST(FolderReaders, WithNoThreadToStartTheWalkReadsEveryFolderOnItsOwnThread) {
    TempDir dir;
    for (const char* top : {"a", "b", "c"}) {
        for (const char* sub : {"", "/x", "/y", "/y/z"}) {
            const std::string folder = std::string(top) + sub;
            dir.MakeFolder(folder);
            dir.MakeFile(folder + "/f.txt", folder.size());
            dir.MakeFile(folder + "/g.bin");
        }
    }
    dir.MakeFile("top.txt");
    const std::string& root = dir.Path();
    const Reference ref = ReferenceWalk(root);
    for (const std::size_t bound : {std::size_t{0}, std::size_t{2}}) {
        SCOPED_TRACE(testing::Message() << "read-ahead bound " << bound);
        const Tuned tuned({0, bound, bound});
        std::mutex lock;
        std::map<std::string, int> readsOf;
        std::set<std::thread::id> readBy;
        const BeforeReadHook hook([&](std::string_view path) {
            const std::lock_guard<std::mutex> held(lock);
            ++readsOf[std::string(path)];
            readBy.insert(std::this_thread::get_id());
        });
        const NoThreadStarts noThreads;
        {
            FolderReaders readers({});
            EXPECT_EQ(readers.Readers(), 0u);
        }
        readsOf.clear();
        readBy.clear();
        PathCollection files;
        EXPECT_EQ(mVespra::WalkFolderTree(root, "*.*", &files, nullptr, false, false), ref.count);
        EXPECT_SAME_ROWS(Items(files), ref.files);
        EXPECT_EQ(readsOf.size(), ref.folders.size());
        for (const auto& [path, reads] : readsOf) {
            EXPECT_EQ(reads, 1) << path;
        }
        std::int64_t count = 0;
        Paths walked;
        EXPECT_SAME_ROWS(FolderPassRows(root, "*.txt", count, &walked), ref.Matching("*.txt"));
        EXPECT_EQ(count, ref.count);
        EXPECT_SAME_ROWS(walked, ref.folders);
        const std::lock_guard<std::mutex> held(lock);
        EXPECT_EQ(readBy, std::set<std::thread::id>{std::this_thread::get_id()});
    }
}

// ---------------------------------------------------------------------------------------------
// No descriptor stays open after a walk: one that fails for want of descriptors where a
// pattern's folder part is opened inside a folder, and one past PATH_MAX.

// Waits for the readers of a walk just ended to let go of their descriptors.
bool BackTo(long descriptors) {
    for (int i = 0; i < 200; ++i) {
        if (OpenDescriptorCount() == descriptors) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

[[noreturn]] void FailForWantOfDescriptors(const std::string& root) {
    alarm(60);
    const rlimit low = {64, 64};
    setrlimit(RLIMIT_NOFILE, &low);
    FolderReaders::SetTuning({1, 0, 0});
    std::vector<int> taken;
    // Every descriptor but one taken as the inner folder is reached: its folder opens, the
    // pattern's folder inside it cannot.
    const std::string inner = root + "sub/A";
    FolderReaders::SetBeforeRead([&](std::string_view path) {
        if (path == inner) {
            for (int fd; (fd = dup(2)) >= 0;) {
                taken.push_back(fd);
            }
            close(taken.back());
            taken.pop_back();
        }
    });
    bool ok = true;
    const long before = OpenDescriptorCount();
    for (int walk = 1; walk <= 2; ++walk) {
        PathCollection files;
        bool failed = false;
        try {
            mVespra::WalkFolderTree(root, "sub/*", &files, nullptr, false, false);
        } catch (const std::system_error&) {
            failed = true;
        }
        for (const int fd : taken) {
            close(fd);
        }
        taken.clear();
        ok &= Check(failed, "the walk did not fail");
        ok &= Check(BackTo(before), "descriptors left open",
                    std::to_string(OpenDescriptorCount() - before));
    }
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

TEST(FolderReaders, AWalkThatFailsForWantOfDescriptorsLeavesNoneOpen) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers check a thrown error's type with descriptors of their own, which they cannot
    // have while the test holds every one, and report a fault that is not there.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SharedTree tree("VESPRA_TEST_DESCRIPTOR_LEAK_TREE", [](const TempDir& dir) {
        for (const char* folder : {"sub", "sub/A", "sub/A/sub"}) {
            dir.MakeFolder(folder);
        }
        dir.MakeFile("sub/A/sub/x.txt");
    });
    EXPECT_EXIT(FailForWantOfDescriptors(tree.Path()), testing::ExitedWithCode(0), "");
}

// A chain whose paths pass PATH_MAX, walked with descriptors held for parents, and with so few
// free that none is held: each folder is then opened from the start, one name at a time.
[[noreturn]] void WalkPastPathMax(const std::string& root, bool fewDescriptors) {
    alarm(60);
    bool ok = true;
    if (fewDescriptors) {
        // One reader, and two descriptors for it beside the reserve: none to keep for a parent.
        const rlim_t limit = static_cast<rlim_t>(OpenDescriptorCount() + 4);
        const rlimit low = {limit, limit};
        ok &= Check(setrlimit(RLIMIT_NOFILE, &low) == 0, "setrlimit");
        FolderReaders::SetTuning({1, 0, 0});
    }
    const long before = OpenDescriptorCount();
    for (int walk = 1; walk <= 2; ++walk) {
        PathCollection files;
        std::int64_t count = -1;
        try {
            count = mVespra::WalkFolderTree(root, "*.*", &files, nullptr, false, false);
        } catch (const std::exception& error) {
            ok &= Check(false, "the walk threw", error.what());
        }
        ok &= Check(count == 30, "count", std::to_string(count));
        ok &= Check(files.Count() == 30, "files", std::to_string(files.Count()));
        ok &= Check(BackTo(before), "descriptors left open",
                    std::to_string(OpenDescriptorCount() - before));
    }
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

TEST(FolderReaders, AWalkPastPathMaxLeavesNoDescriptorOpen) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SharedTree tree("VESPRA_TEST_PAST_PATH_MAX_TREE", [](const TempDir& dir) {
        MakeChain(dir.Path(), std::string(200, 'n'), 30, "f.txt"); // 6,000 bytes deep
    });
    for (const bool few : {false, true}) {
        SCOPED_TRACE(few ? "no descriptor kept for a parent" : "parents' descriptors kept");
        EXPECT_EXIT(WalkPastPathMax(tree.Path(), few), testing::ExitedWithCode(0), "");
    }
}

// ---------------------------------------------------------------------------------------------
// Memory running out on a reader is a failure of the walk, thrown on the walk's thread; the
// pool after it works.

TEST(FolderReaders, MemoryRunningOutOnAReaderFailsTheWalkOnItsThread) {
    TempDir dir;
    dir.MakeFolder("A");
    dir.MakeFolder("A/short");
    dir.MakeFile("A/short/f.txt");
    const std::string failing = dir / "A/short";
    {
        const BeforeReadHook hook([&](std::string_view path) {
            if (path == failing) {
                throw std::bad_alloc();
            }
        });
        PathCollection files;
        EXPECT_THROW(mVespra::WalkFolderTree(dir.Path(), "*.*", &files, nullptr, false, false),
                     std::bad_alloc);
    }
    PathCollection files;
    mVespra::WalkFolderTree(dir.Path(), "*.*", &files, nullptr, false, false);
    EXPECT_EQ(Items(files), Paths{dir / "A/short/f.txt"});
}

// ---------------------------------------------------------------------------------------------
// The bench's knob for the number of readers takes a whole number from 1 to 64 and nothing else.

unsigned SettledReaders(const std::string& near = ".") {
    FolderReaders::Settings settings;
    settings.near = near;
    FolderReaders readers(settings);
    unsigned last = 0;
    for (int stable = 0, i = 0; stable < 20 && i < 400; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const unsigned now = readers.Readers();
        stable = now == last ? stable + 1 : 0;
        last = now;
    }
    return last;
}

TEST(FolderReaders, TheReaderCountSettingTakesOnlyAWholeNumberInRange) {
    const unsigned automatic = SettledReaders();
    ASSERT_GE(automatic, 1u);
    // 0: the setting is ignored, and the readers are as many as with none.
    const std::pair<const char*, unsigned> cases[] = {
        {"1", 1},   {"2", 2},        {"3", 3},     {"64", 64}, {"064", 64}, {"0", 0}, {"-1", 0},
        {"abc", 0}, {"4threads", 0}, {"99999", 0}, {" 3", 0},  {"65", 0},   {"", 0},
    };
    for (const auto& [text, readers] : cases) {
        SCOPED_TRACE(text);
        const enginetest::ScopedEnv env("VESPRA_READERS", text);
        EXPECT_EQ(SettledReaders(), readers != 0 ? readers : automatic);
    }
}

// Reads that wait for their file system (a slow user-space one here, answering each listing after
// 2 ms) bring more readers than the pool started with, unless the count was set.
TEST(FolderReaders, ReadsThatWaitBringMoreReadersUnlessTheCountIsSet) {
    testsupport::StalledMount mount("/nothing-held", 2);
    if (!mount.Mounted()) {
        GTEST_SKIP() << "no user-space file system can be mounted here";
    }
    const std::string root = mount.Path() + "/wide/";
    const unsigned started = SettledReaders(root);
    for (const unsigned set : {0u, 4u}) {
        SCOPED_TRACE(set);
        FolderReaders::Settings settings;
        settings.near = root;
        settings.readers = set;
        FolderReaders readers(settings);
        const FolderReaders::Folder top = readers.Request(root);
        const platform::FolderListing listing = readers.Take(top);
        ASSERT_EQ(listing.result, platform::OpenResult::Opened);
        const std::vector<std::size_t> places = SubfolderPlaces(listing);
        ASSERT_EQ(places.size(), 400u);
        for (const std::size_t place : places) {
            EXPECT_EQ(readers.Take(readers.Subfolder(top, place)).result,
                      platform::OpenResult::Opened);
        }
        if (set == 0) {
            EXPECT_GT(readers.Readers(), started);
        } else {
            EXPECT_EQ(readers.Readers(), set);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The pool driven by hand, as the walk drives it: every folder taken depth first, each counted.

// Walks below root as the walk does, taking each subfolder in its listing's order; returns the
// folders taken (root included), and calls each with the folder's listing. A walk that would
// never end fails the test program instead.
std::size_t WalkAll(FolderReaders& readers, const std::string& root) {
    struct Level {
        FolderReaders::Folder folder;
        std::vector<std::size_t> places;
        std::size_t next = 0;
    };
    std::vector<Level> levels;
    const auto take = [&](const FolderReaders::Folder& folder) {
        const platform::FolderListing listing = readers.Take(folder);
        EXPECT_EQ(listing.result, platform::OpenResult::Opened);
        levels.push_back({folder, SubfolderPlaces(listing)});
    };
    std::size_t taken = 0;
    EndsOrFails(
        [&] {
            take(readers.Request(root));
            taken = 1;
            while (!levels.empty()) {
                Level& level = levels.back();
                if (level.next == level.places.size()) {
                    levels.pop_back();
                    continue;
                }
                const std::size_t place = level.places[level.next++];
                take(readers.Subfolder(level.folder, place));
                ++taken;
            }
        },
        "the walk");
    return taken;
}

// A comb: at each level `teeth` subfolders, of which one, the first or the last the file system
// lists, holds the next level. Every level inserts its teeth between two close labels of the
// walk's order, so the labels must be spread again whenever they run short, also when the gap
// left is exactly as wide as the teeth are many.
struct CombCase {
    int teeth;
    int depth;
    bool deepFirst; // the first listed holds the next level, else the last listed
};

void PrintTo(const CombCase& c, std::ostream* os) {
    *os << c.teeth << " a level, " << c.depth << " deep, the " << (c.deepFirst ? "first" : "last")
        << " listed going on";
}

class Comb : public testing::TestWithParam<CombCase> {};

TEST_P(Comb, TheWalkEndsWithEveryFolder) {
    const CombCase c = GetParam();
    TempDir dir;
    std::string level;
    for (int depth = 0; depth < c.depth; ++depth) {
        for (int i = 0; i < c.teeth; ++i) {
            dir.MakeFolder(level + "t" + std::to_string(i));
        }
        const Paths order = ListedOrder(dir / level);
        ASSERT_EQ(order.size(), static_cast<std::size_t>(c.teeth));
        level += (c.deepFirst ? order.front() : order.back()) + "/";
    }
    FolderReaders::Settings settings;
    FolderReaders readers(settings);
    EXPECT_EQ(WalkAll(readers, dir.Path()), static_cast<std::size_t>(c.teeth * c.depth + 1));
}

INSTANTIATE_TEST_SUITE_P(FolderReaders, Comb,
                         testing::Values(CombCase{2, 60, true}, CombCase{2, 60, false},
                                         CombCase{2, 80, true}, CombCase{2, 80, false},
                                         CombCase{3, 80, true}, CombCase{3, 80, false},
                                         CombCase{4, 80, true}, CombCase{4, 80, false}));

// Each folder of a deep chain is opened once, relative to its parent: the parent's descriptor,
// once closed, goes back to those the readers may hold, so none is opened name by name from the
// top.
TEST(FolderReaders, EachFolderOfADeepChainIsOpenedOnce) {
    TempDir dir;
    constexpr int kDepth = 2000;
    enginetest::MakeChain(dir.Path(), "c", kDepth, "");
    FolderReaders::Settings settings;
    FolderReaders readers(settings);
    EXPECT_EQ(WalkAll(readers, dir.Path()), static_cast<std::size_t>(kDepth + 1));
    EXPECT_EQ(readers.Counted().opens, static_cast<std::uint64_t>(kDepth + 1));
}

// A walk faster than its one reader (each read made slow here) waits for each folder of a chain;
// the reader wakes it as each one is read, so it never sits out its whole wait.
TEST(FolderReaders, AOneReaderWalkIsWokenForEachFolderRead) {
    TempDir dir;
    constexpr int kDepth = 150;
    enginetest::MakeChain(dir.Path(), "c", kDepth);
    const BeforeReadHook hook(
        [](std::string_view) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    FolderReaders::Settings settings;
    settings.readers = 1;
    FolderReaders readers(settings);
    EXPECT_EQ(WalkAll(readers, dir.Path()), static_cast<std::size_t>(kDepth + 1));
    // A wait runs out its slice only when the read it waits for takes longer than the slice.
    EXPECT_LE(readers.Counted().slicesWaitedOut, static_cast<std::uint64_t>(kDepth / 10));
}

// ---------------------------------------------------------------------------------------------
// The walk held on a folder that does not answer holds the readers too: they read up to the
// read-ahead's bound and one folder each past it, and no further until the walk goes on.

struct HeldCase {
    unsigned readers;
    std::size_t bound; // 0: the default
};

void PrintTo(const HeldCase& c, std::ostream* os) {
    *os << c.readers << " readers, " << c.bound << " folders ahead";
}

// Takes the folders of root, 10,000 subfolders whose first listed is held until release is
// called; once its read has started (reached), while the walk waits for it on a thread of its
// own, counts the folders read until no more come for many looks, and returns the most counted
// then.
std::size_t ReadWhileHeld(FolderReaders& readers, const std::string& root,
                          const std::atomic<std::size_t>& read, const std::atomic<bool>& reached,
                          const std::function<void()>& release, std::size_t& taken) {
    std::atomic<bool> walked{false};
    std::thread walk([&] {
        taken = WalkAll(readers, root);
        walked = true;
    });
    std::size_t most = 0;
    int still = 0;
    bool released = false;
    while (!released && !walked) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!reached) {
            continue;
        }
        const std::size_t now = read.load();
        still = now == most ? still + 1 : 0;
        most = now;
        // Past any bound the test sets, or settled: the count is what it will stay.
        if (still == 30 || now > 5000) {
            released = true;
            release();
        }
    }
    walk.join();
    return most;
}

class HeldWalk : public testing::TestWithParam<HeldCase> {};

TEST_P(HeldWalk, TheFoldersReadStayWithinTheBoundAndOneAReader) {
    const HeldCase c = GetParam();
    TempDir dir;
    constexpr int kFolders = 10000;
    for (int i = 0; i < kFolders; ++i) {
        dir.MakeFolder("m" + std::to_string(i));
    }
    const std::string held = dir / ListedOrder(dir.Path()).front();
    std::mutex lock;
    std::condition_variable freed;
    bool holding = true;
    std::atomic<std::size_t> read{0};
    std::atomic<bool> reached{false};
    const BeforeReadHook hook([&](std::string_view path) {
        ++read;
        if (path == held) {
            reached = true;
            std::unique_lock<std::mutex> wait(lock);
            freed.wait(wait, [&] { return !holding; });
        }
    });
    FolderReaders::Settings settings;
    settings.readers = c.readers;
    settings.readAheadFolders = c.bound;
    FolderReaders readers(settings);
    std::size_t taken = 0;
    const std::size_t most = ReadWhileHeld(
        readers, dir.Path(), read, reached,
        [&] {
            const std::lock_guard<std::mutex> hold(lock);
            holding = false;
            freed.notify_all();
        },
        taken);
    EXPECT_EQ(taken, static_cast<std::size_t>(kFolders + 1));
    const std::size_t bound = c.bound != 0 ? c.bound : FolderReaders::kReadAheadFolders;
    // The start folder, taken; the bound, the held folder among it; one a reader.
    EXPECT_LE(most, 1 + bound + c.readers);
    // One reader waits with the walk; the others read ahead meanwhile.
    EXPECT_GE(most, c.readers > 1 ? bound : 2)
        << "the readers did not read ahead while the walk waited";
}

INSTANTIATE_TEST_SUITE_P(FolderReaders, HeldWalk,
                         testing::Values(HeldCase{4, 8}, HeldCase{2, 64}, HeldCase{16, 0},
                                         HeldCase{1, 8}));

// The same on a user-space file system whose folder stops answering in the kernel.
TEST(FolderReaders, AWalkHeldOnAStalledMountReadsWithinTheBoundAndOneAReader) {
    testsupport::StalledMount mount("/many/m00000", 0);
    if (!mount.Mounted()) {
        GTEST_SKIP() << "no user-space file system can be mounted here";
    }
    const std::string held = mount.Path() + "/many/m00000";
    std::atomic<std::size_t> read{0};
    std::atomic<bool> reached{false};
    const BeforeReadHook hook([&](std::string_view path) {
        ++read;
        reached = reached || path == held;
    });
    constexpr unsigned kReaders = 4;
    constexpr std::size_t kBound = 32;
    FolderReaders::Settings settings;
    settings.readers = kReaders;
    settings.readAheadFolders = kBound;
    FolderReaders readers(settings);
    std::size_t taken = 0;
    const std::size_t most = ReadWhileHeld(
        readers, mount.Path() + "/many/", read, reached, [&] { mount.Release(); }, taken);
    EXPECT_EQ(taken, 10001u);
    EXPECT_LE(most, 1 + kBound + kReaders);
    EXPECT_GE(most, kBound);
}

} // namespace
