// The load handler's clip: only a readable, ordinary file that the animation can open counts.
#include "test_window_fixture.h"

#include "toolkit/Animation.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace window_test;

namespace {

struct ClipCase {
    const char* name;
    std::function<bool(const QString& path)> make; // false when the fixture cannot be made
    bool loaded;
};

} // namespace

TEST_F(WindowTest, TheClipIsLoadedOnlyWhenItIsAnOrdinaryFileThatOpens) {
    const ClipCase cases[] = {
        {"missing", [](const QString&) { return true; }, false},
        {"a clip", [](const QString& p) { return WriteFile(p, MakeClip()); }, true},
        {"a one-frame clip", [](const QString& p) { return WriteFile(p, MakeClip(16, 16, 1)); },
         true},
        {"a folder of that name", [](const QString& p) { return QDir().mkpath(p); }, false},
        {"an empty file", [](const QString& p) { return WriteFile(p, {}); }, false},
        {"garbage", [](const QString& p) { return WriteFile(p, QByteArray(4096, '\x5a')); }, false},
        {"a cut-off clip",
         [](const QString& p) {
             const QByteArray clip = MakeClip();
             return WriteFile(p, clip.left(clip.size() / 2));
         },
         false},
        {"a link to a clip",
         [](const QString& p) {
             const QString target = p + QStringLiteral(".real");
             return WriteFile(target, MakeClip()) && QFile::link(target, p);
         },
         true},
        {"a dangling link",
         [](const QString& p) { return QFile::link(p + QStringLiteral(".gone"), p); }, false},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(ClipFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(ClipFolder()));
        ASSERT_TRUE(c.make(ClipPath()));
        form = NewForm();
        EXPECT_FALSE(form->blnAniLoaded); // false until the load handler runs
        form->Load();
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->blnAniLoaded, c.loaded);
        EXPECT_EQ(form->aniVespra->IsOpen(), c.loaded);
        // Opening does not start it, and no message came up.
        EXPECT_FALSE(form->aniVespra->IsPlaying());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(WindowTest, AnUnreadableClipCountsAsAbsent) {
    if (geteuid() == 0)
        GTEST_SKIP() << "file modes do not stop the superuser from reading";
    ASSERT_TRUE(WriteFile(ClipPath(), MakeClip()));
    ASSERT_EQ(chmod(QFile::encodeName(ClipPath()).constData(), 0), 0);
    form->Load();
    EXPECT_FALSE(form->blnAniLoaded);
    EXPECT_FALSE(form->aniVespra->IsOpen());
    chmod(QFile::encodeName(ClipPath()).constData(), 0600);
}

TEST_F(WindowTest, TheClipIsLookedForInTheExecutablesFolderByDefault) {
    frmMain plain;
    EXPECT_EQ(plain.clipFolder, QCoreApplication::applicationDirPath());
}

TEST_F(WindowTest, ALoadedClipPlaysAndStopsOnRequestOnly) {
    ASSERT_TRUE(WriteFile(ClipPath(), MakeClip()));
    form->Load();
    ASSERT_TRUE(form->blnAniLoaded);
    QTest::qWait(250);
    EXPECT_FALSE(form->aniVespra->IsPlaying());
    form->aniVespra->Play();
    EXPECT_TRUE(form->aniVespra->IsPlaying());
    form->aniVespra->Stop();
    EXPECT_FALSE(form->aniVespra->IsPlaying());
}
