/*
 * Checks the Animation widget from outside: clips are generated into a temporary folder, opened,
 * and judged by the reported state, the frame number and the pixels of a grab. One test follows
 * opening, playing, looping and stopping, one the ways opening fails, and one the painting.
 * Playback runs on the event loop, so the tests wait with QTest::qWait and qWaitFor, which keep
 * events running, instead of sleeping.
 */
#include "toolkit/Animation.h"
#include "tools/ClipWriter.h"

#include "QtTestSupport.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

using namespace toolkit;
using testsupport::TempFolder;

namespace {

QString WriteClip(const TempFolder& temp, const QString& name, clipwriter::ClipOptions options) {
    const QString path = temp.Path(name);
    EXPECT_TRUE(clipwriter::WriteFile(path.toStdString(), clipwriter::MakeClip(options)));
    return path;
}

// Four frames of 20 ms make a loop of 80 ms, short enough for a test to watch several rounds.
clipwriter::ClipOptions Fast() {
    clipwriter::ClipOptions options;
    options.frames = 4;
    options.microSecondsPerFrame = 20000;
    return options;
}

} // namespace

TEST(Animation, OpensWithoutPlayingThenPlaysAndStops) {
    TempFolder temp;
    Animation ani;
    const QString path = WriteClip(temp, QStringLiteral("vespra.avi"), Fast());
    ASSERT_TRUE(ani.Open(path));
    EXPECT_TRUE(ani.IsOpen());
    EXPECT_FALSE(ani.IsPlaying());
    EXPECT_EQ(ani.CurrentFrame(), 0);
    QTest::qWait(60);
    EXPECT_EQ(ani.CurrentFrame(), 0); // does not play on its own

    ani.Play();
    EXPECT_TRUE(ani.IsPlaying());
    EXPECT_EQ(ani.CurrentFrame(), 0);
    // The frames advance and come round again.
    std::set<int> seen;
    bool wrapped = false;
    int last = 0;
    // (Qt's QTRY_ macros report to Qt's own test runner, which does not run here.)
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const int now = ani.CurrentFrame();
            seen.insert(now);
            // A frame number lower than the last one polled means the clip has looped, as in 2, 3,
            // 0. Polling may miss a frame in one round; the set fills up over later rounds.
            wrapped = wrapped || now < last;
            last = now;
            return seen.size() == 4 && wrapped;
        },
        5000));
    ani.Stop();
    EXPECT_FALSE(ani.IsPlaying());
    const int stopped = ani.CurrentFrame();
    // 60 ms is nominally three frames, less than the full loop of four, so playback still running
    // would show another number rather than come back to this one.
    QTest::qWait(60);
    EXPECT_EQ(ani.CurrentFrame(), stopped);

    // Play starts from the first frame again.
    ani.Play();
    EXPECT_EQ(ani.CurrentFrame(), 0);
    ani.Stop();
}

TEST(Animation, AClipThatCannotBeReadCountsAsAbsent) {
    TempFolder temp;
    clipwriter::ClipOptions withSound = Fast();
    withSound.sound = true;
    const QString sound = WriteClip(temp, QStringLiteral("sound.avi"), withSound);
    QFile junk(temp.Path(QStringLiteral("junk.avi")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("RIFF\x10\0\0\0AVI LIST");
    junk.close();

    for (const QString& path :
         {sound, junk.fileName(), temp.Path(QStringLiteral("missing.avi")), temp.Path({})}) {
        Animation ani;
        EXPECT_FALSE(ani.Open(path)) << path.toStdString();
        EXPECT_FALSE(ani.IsOpen());
        ani.Play();
        EXPECT_FALSE(ani.IsPlaying());
    }

    // A failed open also closes the clip open before.
    Animation ani;
    ASSERT_TRUE(ani.Open(WriteClip(temp, QStringLiteral("ok.avi"), Fast())));
    ani.Play();
    // The clip is still playing here, so the failed open has to end playback as well as drop the
    // clip.
    EXPECT_FALSE(ani.Open(sound));
    EXPECT_FALSE(ani.IsOpen());
    EXPECT_FALSE(ani.IsPlaying());
}

TEST(Animation, PaintsTheFrameCentredOnTheButtonFace) {
    TempFolder temp;
    Animation ani;
    QPalette palette = ani.palette();
    palette.setColor(QPalette::Button, QColor(10, 200, 30));
    ani.setPalette(palette);
    ani.resize(100, 60);
    QImage empty = ani.grab().toImage();
    EXPECT_EQ(empty.pixelColor(50, 30), QColor(10, 200, 30));

    ASSERT_TRUE(ani.Open(WriteClip(temp, QStringLiteral("c.avi"), Fast())));
    const QImage shot = ani.grab().toImage();
    // Outside the 80 x 40 clip: the button face; inside: the clip's first frame, whose own
    // background (the colour of its top-left pixel) shows the button face too.
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(10, 200, 30));
    EXPECT_EQ(shot.pixelColor(97, 57), QColor(10, 200, 30));
    const std::vector<std::uint32_t> palette8 = clipwriter::ClipPalette();
    const std::vector<std::uint8_t> frame0 = clipwriter::DrawFrame(0, 4, 80, 40);
    int background = 0;
    for (const QPoint p : {QPoint(0, 0), QPoint(20, 20), QPoint(79, 39), QPoint(40, 10),
                           QPoint(79, 0), QPoint(10, 20)}) {
        const std::uint8_t index = frame0[std::size_t(p.y()) * 80 + p.x()];
        // Palette entries hold no alpha, while a grabbed pixel is opaque, hence the 0xFF000000.
        const QRgb want = index == frame0[0] ? qRgb(10, 200, 30) : 0xFF000000u | palette8[index];
        background += index == frame0[0];
        // Centring 80 x 40 in 100 x 60 leaves (100 - 80) / 2 = 10 and (60 - 40) / 2 = 10, so clip
        // pixel (0, 0) lands on (10, 10).
        EXPECT_EQ(shot.pixel(p + QPoint(10, 10)), want) << p.x() << "," << p.y();
    }
    // The point (0, 0) matches itself, so more than one match proves another background pixel was
    // sampled, and fewer than six that a drawn one was too.
    EXPECT_GT(background, 1);
    EXPECT_LT(background, 6);
}
