/*
 * Checks conversion between twips (1440 to the inch) and pixels, widget geometry set and read in
 * twips, and the wait cursor. The geometry cases compare what was set with what reads back, before
 * and after the pixels change by other means. The widget and cursor cases need a QApplication to
 * exist first.
 */
#include "toolkit/Twips.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

#include <gtest/gtest.h>

using namespace toolkit;

TEST(Twips, ConvertsWithTheDpiAndRounds) {
    struct Case {
        double twips;
        int dpi;
        int pixels;
    };
    // Pixels are twips * dpi / 1440: at 96 dpi, 7 twips give 0.47 and round to 0, 8 give 0.53 and
    // round to 1.
    const Case cases[] = {
        {0, 96, 0},       {15, 96, 1},     {1440, 96, 96},   {5780, 96, 385},
        {5775, 96, 385},  {7, 96, 0},      {8, 96, 1},       {-15, 96, -1},
        {1440, 120, 120}, {7080, 96, 472}, {1200, 144, 120}, {270, 96, 18},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TwipsToPixels(c.twips, c.dpi), c.pixels) << c.twips << " at " << c.dpi;
    EXPECT_DOUBLE_EQ(PixelsToTwips(385, 96), 5775);
    EXPECT_DOUBLE_EQ(PixelsToTwips(96, 96), 1440);
    EXPECT_DOUBLE_EQ(PixelsToTwips(120, 120), 1440);
}

TEST(Twips, ValueSetReadsBackExactlyWhileThePixelsStay) {
    QWidget parent;
    QWidget child(&parent);
    const int dpi = child.logicalDpiX();
    SetBounds(&child, 5780, 1665, 1200, 600);
    EXPECT_EQ(Left(&child), 5780);
    EXPECT_EQ(Top(&child), 1665);
    EXPECT_EQ(Width(&child), 1200);
    EXPECT_EQ(Height(&child), 600);
    EXPECT_EQ(child.x(), TwipsToPixels(5780, dpi));

    // At 96 dpi 5780 and 5775 both fall on pixel 385, so the new value must be kept even though
    // the widget does not move.
    SetLeft(&child, 5775);
    EXPECT_EQ(Left(&child), 5775);
    SetWidth(&child, 4330);
    EXPECT_EQ(Width(&child), 4330);

    // Moved by other means: the value is the conversion of the new pixels.
    child.move(10, 20);
    EXPECT_DOUBLE_EQ(Left(&child), PixelsToTwips(10, dpi));
    EXPECT_DOUBLE_EQ(Top(&child), PixelsToTwips(20, child.logicalDpiY()));
}

TEST(Twips, RefusedSizeReadsWhatTheWidgetHas) {
    QWidget w;
    w.setMinimumWidth(50);
    SetWidth(&w, 150); // 10 px at 96 dpi, below the minimum
    EXPECT_EQ(w.width(), 50);
    EXPECT_DOUBLE_EQ(Width(&w), PixelsToTwips(50, w.logicalDpiX()));
}

TEST(Twips, WaitPointerIsNeverStacked) {
    SetMousePointer(MousePointer::Hourglass);
    SetMousePointer(MousePointer::Hourglass);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // One restore must empty Qt's override stack; a second stacked cursor would still show here.
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    SetMousePointer(MousePointer::Hourglass);
    SetMousePointer(MousePointer::Default);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Default with no override set must change nothing.
    SetMousePointer(MousePointer::Default);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
