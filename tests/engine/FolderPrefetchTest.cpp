#include "TestSupport.h"

#include "engine/mVespra.h"
#include "engine/platform/FolderPrefetch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using enginetest::Items;
using enginetest::ScopedEnv;
using enginetest::TempDir;
using platform::FolderPrefetch;

// A few hundred folders with all a walk passes by or must not be misled by: links to folders
// (one a loop), dot folders with folders inside, an unreadable folder, empty folders, files
// named as the name the reading ahead looks up, and files everywhere.
void MakeTree(const TempDir& dir) {
    for (int i = 0; i < 12; ++i) {
        const std::string top = "top" + std::to_string(i);
        dir.MakeFolder(top);
        dir.MakeFile(top + "/f" + std::to_string(i) + ".txt");
        for (int j = 0; j < 5; ++j) {
            const std::string middle = top + "/m" + std::to_string(j);
            dir.MakeFolder(middle);
            dir.MakeFile(middle + "/a" + std::to_string(j) + ".dat");
            for (int k = 0; k < 4; ++k) {
                const std::string leaf = middle + "/leaf" + std::to_string(k);
                dir.MakeFolder(leaf);
                if (k != 3) {
                    dir.MakeFile(leaf + "/x" + std::to_string(k) + ".txt");
                }
            }
        }
        dir.MakeFile(top + "/m0/\x01");
        dir.MakeFolder(top + "/m1/\x01");
        dir.MakeFile(top + "/m1/\x01/inside.txt");
        dir.MakeFolder(top + "/.hidden");
        dir.MakeFile(top + "/.hidden/secret.txt");
        dir.MakeFolder(top + "/.hidden/sub");
        dir.MakeLink(top + "/up", "..");
        dir.MakeLink(top + "/first", "m0");
    }
    dir.MakeFolder("closed");
    dir.MakeFile("closed/inside.txt");
    dir.MakeFolder("closed/sub");
    chmod((dir / "closed").c_str(), 0);
}

struct Walked {
    std::int64_t count = 0;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    bool operator==(const Walked&) const = default;
};

Walked Walk(const std::string& root, bool foldersOnly, bool alsoFolders, mVespra::ReadAhead ahead) {
    PathCollection files;
    PathCollection folders;
    Walked walked;
    walked.count = mVespra::WalkFolderTree(root, "*.*", &files, &folders, foldersOnly, alsoFolders,
                                           {}, nullptr, ahead);
    walked.files = Items(files);
    walked.folders = Items(folders);
    return walked;
}

TEST(FolderPrefetch, AWalkReadingAheadFindsExactlyWhatOneWithoutFinds) {
    TempDir dir;
    MakeTree(dir);
    const struct {
        const char* what;
        bool foldersOnly;
        bool alsoFolders;
    } cases[] = {
        {"files and the first level's folders", false, true},
        {"every folder", true, false},
        {"files only", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Walked without =
            Walk(dir.Path(), c.foldersOnly, c.alsoFolders, mVespra::ReadAhead::Off);
        const Walked with =
            Walk(dir.Path(), c.foldersOnly, c.alsoFolders, mVespra::ReadAhead::Always);
        EXPECT_GE(without.count, 12 * 27);
        EXPECT_EQ(with, without);
        // Once more, the probe's answers now in the cache.
        EXPECT_EQ(Walk(dir.Path(), c.foldersOnly, c.alsoFolders, mVespra::ReadAhead::Always),
                  without);
    }
    chmod((dir / "closed").c_str(), 0755);
}

TEST(FolderPrefetch, DestroyingItWithRequestsInFlightIsSafe) {
    TempDir dir;
    // Appended rather than concatenated, which GCC 12 flags falsely in Release.
    const auto folder = [](int i) {
        std::string name("f");
        name += std::to_string(i);
        return name;
    };
    for (int i = 0; i < 300; ++i) {
        dir.MakeFolder(folder(i));
        dir.MakeFile(folder(i) + "/\x01"); // the kernel writes a status for it
    }
    for (int round = 0; round < 20; ++round) {
        FolderPrefetch prefetch(dir.Path());
        prefetch.SwitchOn();
        if (prefetch.Read({}, 0) != FolderPrefetch::Wanted::Everything) {
            GTEST_SKIP() << "no io_uring here";
        }
        for (int i = 0; i < 300; ++i) {
            prefetch.Add(dir.Path(), folder(i), {static_cast<std::size_t>(i + 1)});
        }
        prefetch.Pump({});
        EXPECT_GT(prefetch.InFlight(), 0u);
        // Some are answered and read ahead, more are handed over.
        prefetch.Pump({});
    }
}

TEST(FolderPrefetch, DoesNothingWithoutIoUring) {
    TempDir dir;
    dir.MakeFolder("a");
    const ScopedEnv off("VESPRA_NO_IO_URING", "1");
    FolderPrefetch prefetch(dir.Path());
    prefetch.SwitchOn();
    EXPECT_FALSE(prefetch.Possible());
    EXPECT_EQ(prefetch.Read({}, 1.0), FolderPrefetch::Wanted::Nothing);
    prefetch.Add(dir.Path(), "a", {1});
    prefetch.Pump({});
    EXPECT_FALSE(prefetch.Active());
    EXPECT_EQ(prefetch.InFlight(), 0u);
}

TEST(FolderPrefetch, StaysOffWhileTheReadingsDoNotWaitForTheDisk) {
    TempDir dir;
    FolderPrefetch prefetch(dir.Path());
    if (!prefetch.Possible()) {
        GTEST_SKIP() << "no io_uring here";
    }
    // Quick readings with a slow one now and then, as over a warm cache with progress hooks.
    std::size_t folder = 0;
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(prefetch.Read({++folder}, i % 10 == 0 ? 1e-3 : 10e-6),
                  FolderPrefetch::Wanted::Nothing);
    }
    // Slow readings while this thread reads nothing from a disk: a loaded machine. Where the
    // kernel keeps no count of the blocks read, slowness alone must do.
    const bool counted = access("/proc/self/io", F_OK) == 0;
    FolderPrefetch::Wanted wanted = FolderPrefetch::Wanted::Nothing;
    for (int i = 0; i < 100 && wanted == FolderPrefetch::Wanted::Nothing; ++i) {
        wanted = prefetch.Read({++folder}, 200e-6);
    }
    EXPECT_EQ(wanted,
              counted ? FolderPrefetch::Wanted::Nothing : FolderPrefetch::Wanted::Everything);
    EXPECT_EQ(prefetch.Active(), !counted);
}

} // namespace
