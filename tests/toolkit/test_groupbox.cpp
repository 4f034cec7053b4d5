#include "toolkit/GroupBoxStyle.h"

#include "ZoneCalls.h"

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// The zone lookups of the C library while a widget is painted so many times.
int ZoneCallsWhilePainting(QWidget* widget, int rounds) {
    return zonecalls::During([&] {
        for (int i = 0; i < rounds; ++i) {
            widget->repaint();
        }
    });
}

// The largest difference of one colour channel between two pictures of the same size.
int MostChannelDifference(const QPixmap& first, const QPixmap& second) {
    const QImage a = first.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage b = second.toImage().convertToFormat(QImage::Format_ARGB32);
    if (a.size() != b.size()) {
        return 256;
    }
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return most;
}

QGroupBox* MakeBox(QWidget* parent, int x) {
    auto* box = new QGroupBox(QStringLiteral("名称和位置"), parent);
    box->setGeometry(x, 10, 180, 150);
    auto* label = new QLabel(QStringLiteral("名称(&N):"), box);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(10, 30, 100, 20);
    return box;
}

} // namespace

TEST(GroupBox, TheKeptFrameLooksTheSameAndAsksForNoZoneWhenPainted) {
    QWidget window;
    window.resize(400, 200);
    QGroupBox* plain = MakeBox(&window, 10);
    QGroupBox* kept = MakeBox(&window, 210);
    toolkit::KeepGroupBoxFrame(kept);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The frame is drawn onto a clear picture and that onto the box: its soft edges may round
    // one step apart.
    EXPECT_LE(MostChannelDifference(plain->grab(), kept->grab()), 1);

    // The style's own frame loads its picture again for every paint; the count sees it.
    if (ZoneCallsWhilePainting(plain, 20) < 20) {
        GTEST_SKIP() << "this style draws group boxes without a look at the zone";
    }
    EXPECT_EQ(ZoneCallsWhilePainting(kept, 100), 0);
    // A child painted paints the box behind it.
    EXPECT_EQ(ZoneCallsWhilePainting(kept->findChild<QLabel*>(QStringLiteral("label")), 100), 0);
    // A new size draws its frame once.
    kept->resize(190, 150);
    EXPECT_LE(ZoneCallsWhilePainting(kept, 100), 2);
    plain->resize(190, 150);
    EXPECT_LE(MostChannelDifference(plain->grab(), kept->grab()), 1);
}
