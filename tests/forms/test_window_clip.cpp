// The load handler's clip: only a readable, ordinary file that the animation can open counts.
#include "test_window_fixture.h"

#include "toolkit/Animation.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace window_test;

namespace {

// One thing to put at the clip's path before the window loads, and whether the window should then
// have an open clip.
struct ClipCase {
    const char* name;
    std::function<bool(const QString& path)> make; // false when the fixture cannot be made
    bool loaded;
};

} // namespace

// Each case runs in an emptied clip folder with a new window, and the handler's flag has to agree
// with the animation's own state. A link is judged by what it points to: one to a clip loads, a
// dangling one does not.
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
             // Half of a valid clip begins as a real one does, so a check of the first bytes alone
             // would accept it.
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
        // Clears what the last case left: a folder at the clip's path would stop the next file
        // from being written, and a leftover file would stop a link from being made.
        QDir(ClipFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(ClipFolder()));
        ASSERT_TRUE(c.make(ClipPath()));
        // Made after the file is in place but not yet loaded, so the check below sees the flag's
        // initial value.
        form = NewForm();
        EXPECT_FALSE(form->blnAniLoaded); // false until the load handler runs
        form->Load();
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->blnAniLoaded, c.loaded);
        EXPECT_EQ(form->aniVespra->IsOpen(), c.loaded);
        // Opening does not start it, and no message came up.
        EXPECT_FALSE(form->aniVespra->IsPlaying());
        // A clip that fails to open must be passed over silently, without a message box waiting
        // for an answer.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(WindowTest, AnUnreadableClipCountsAsAbsent) {
    if (geteuid() == 0)
        GTEST_SKIP() << "file modes do not stop the superuser from reading";
    ASSERT_TRUE(WriteFile(ClipPath(), MakeClip()));
    // Mode 0 takes reading away from the owner too, so the file exists and is a valid clip but
    // cannot be opened.
    ASSERT_EQ(chmod(QFile::encodeName(ClipPath()).constData(), 0), 0);
    form->Load();
    EXPECT_FALSE(form->blnAniLoaded);
    EXPECT_FALSE(form->aniVespra->IsOpen());
    chmod(QFile::encodeName(ClipPath()).constData(), 0600);
}

TEST_F(WindowTest, TheClipIsLookedForInTheExecutablesFolderByDefault) {
    // Built directly, not by NewForm, which would overwrite clipFolder with the fixture's folder.
    frmMain plain;
    EXPECT_EQ(plain.clipFolder, QCoreApplication::applicationDirPath());
}

TEST_F(WindowTest, ALoadedClipPlaysAndStopsOnRequestOnly) {
    ASSERT_TRUE(WriteFile(ClipPath(), MakeClip()));
    form->Load();
    ASSERT_TRUE(form->blnAniLoaded);
    // Keeps the event loop running for a quarter of a second, so a start queued by a timer or an
    // event would show.
    QTest::qWait(250);
    EXPECT_FALSE(form->aniVespra->IsPlaying());
    form->aniVespra->Play();
    EXPECT_TRUE(form->aniVespra->IsPlaying());
    form->aniVespra->Stop();
    EXPECT_FALSE(form->aniVespra->IsPlaying());
}

namespace {

// A dark theme's palette, as a desktop's settings give it to Qt.
QPalette DarkPalette() {
    // Colours set without naming a group apply to active, inactive and disabled widgets alike;
    // roles not set here keep their defaults.
    QPalette dark;
    const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    return dark;
}

// The application's palette for the life of the object.
class ScopedPalette {
public:
    // The old palette is copied in the initialiser, before the body replaces it.
    explicit ScopedPalette(const QPalette& palette) : m_old(QApplication::palette()) {
        QApplication::setPalette(palette);
    }
    // Runs also when a failed assertion leaves the test early, so a dark palette does not leak
    // into later tests.
    ~ScopedPalette() { QApplication::setPalette(m_old); }

private:
    QPalette m_old;
};

} // namespace

// Compares pixels grabbed from the screen with the palette's button colour, which in the dark
// theme is (53, 53, 53), or "#353535".
TEST_F(WindowTest, TheClipStandsOnTheWindowsButtonFaceInALightAndADarkTheme) {
    const std::pair<const char*, QPalette> themes[] = {{"light", QApplication::palette()},
                                                       {"dark", DarkPalette()}};
    // The pixel positions below rely on this size of 80 by 40.
    ASSERT_TRUE(WriteFile(ClipPath(), MakeClip(80, 40, 3)));
    for (const auto& [name, palette] : themes) {
        SCOPED_TRACE(name);
        // Set before the window is created, so the window is built and loaded under the theme
        // being tested.
        const ScopedPalette theme(palette);
        form = NewForm();
        LoadAndActivate();
        ASSERT_TRUE(form->blnAniLoaded);
        const QColor face = form->palette().color(QPalette::Button);
        EXPECT_EQ(face, palette.color(QPalette::Button));
        // What the screen shows of the clip's box, the clip centred in it.
        const toolkit::Animation* clip = form->aniVespra;
        // The clip's rectangle in the window's coordinates, which is what grabWindow expects along
        // with the window's id.
        const QRect box(clip->mapTo(form.get(), QPoint(0, 0)), clip->size());
        // Lets pending paint events through before the picture is taken.
        QApplication::processEvents();
        const QImage shown =
            form->screen()
                ->grabWindow(form->winId(), box.x(), box.y(), box.width(), box.height())
                .toImage();
        // Pixel positions are valid only at one image pixel per widget unit; at a scale of 2 the
        // image would be twice as wide and high, and the test stops here.
        ASSERT_EQ(shown.size(), box.size());
        // Centring by halves: in a box of 100 by 60 the clip's top-left pixel would be at (10,
        // 10).
        const QPoint clipAt((box.width() - 80) / 2, (box.height() - 40) / 2);
        // Beside the clip, at its top-left pixel (its background) and below the page: the face.
        for (const QPoint p : {QPoint(1, 1), clipAt, clipAt + QPoint(1, 39)})
            EXPECT_EQ(shown.pixelColor(p).name().toStdString(), face.name().toStdString())
                << p.x() << "," << p.y();
        // The page itself is drawn: its white paper, away from the glass.
        EXPECT_EQ(shown.pixelColor(clipAt + QPoint(45, 5)).name().toStdString(), "#ffffff");
        // Destroys the window while its theme is still set; the old palette returns just after, at
        // the end of the round.
        form.reset();
    }
}
