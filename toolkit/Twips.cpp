#include "toolkit/Twips.h"

#include <QApplication>
#include <QCursor>
#include <QVariant>
#include <QWidget>

#include <cmath>

namespace toolkit {

namespace {

constexpr double kTwipsPerInch = 1440.0;

// A value set in twips is kept beside the pixel value it produced, so that reading it back while
// the widget still has that pixel value gives the exact twips and not a rounded conversion.
struct Remembered {
    double twips;
    int pixels;
};

const char* PropertyName(int which) {
    static const char* const names[] = {"_vespra_twips_left", "_vespra_twips_top",
                                        "_vespra_twips_width", "_vespra_twips_height"};
    return names[which];
}

enum Which { kLeft, kTop, kWidth, kHeight };

int DpiFor(const QWidget* w, Which which) {
    const int dpi = (which == kLeft || which == kWidth) ? w->logicalDpiX() : w->logicalDpiY();
    return dpi > 0 ? dpi : 96;
}

int PixelsOf(const QWidget* w, Which which) {
    switch (which) {
    case kLeft:
        return w->x();
    case kTop:
        return w->y();
    case kWidth:
        return w->width();
    case kHeight:
        return w->height();
    }
    return 0;
}

double Read(const QWidget* w, Which which) {
    const int pixels = PixelsOf(w, which);
    const QVariant stored = w->property(PropertyName(which));
    if (stored.isValid()) {
        const QPointF pair = stored.toPointF();
        if (static_cast<int>(pair.y()) == pixels)
            return pair.x();
    }
    return PixelsToTwips(pixels, DpiFor(w, which));
}

// Kept with the pixel value the conversion gave: when the widget refused it (a minimum size),
// the read-back is the conversion of what the widget really has.
void Remember(QWidget* w, Which which, double twips) {
    w->setProperty(PropertyName(which), QPointF(twips, TwipsToPixels(twips, DpiFor(w, which))));
}

} // namespace

int TwipsToPixels(double twips, int dpi) {
    if (dpi <= 0)
        dpi = 96;
    return static_cast<int>(std::lround(twips * dpi / kTwipsPerInch));
}

double PixelsToTwips(int pixels, int dpi) {
    if (dpi <= 0)
        dpi = 96;
    return pixels * kTwipsPerInch / dpi;
}

double Left(const QWidget* w) {
    return Read(w, kLeft);
}
double Top(const QWidget* w) {
    return Read(w, kTop);
}
double Width(const QWidget* w) {
    return Read(w, kWidth);
}
double Height(const QWidget* w) {
    return Read(w, kHeight);
}

void SetLeft(QWidget* w, double twips) {
    w->move(TwipsToPixels(twips, DpiFor(w, kLeft)), w->y());
    Remember(w, kLeft, twips);
}

void SetTop(QWidget* w, double twips) {
    w->move(w->x(), TwipsToPixels(twips, DpiFor(w, kTop)));
    Remember(w, kTop, twips);
}

void SetWidth(QWidget* w, double twips) {
    w->resize(std::max(0, TwipsToPixels(twips, DpiFor(w, kWidth))), w->height());
    Remember(w, kWidth, twips);
}

void SetHeight(QWidget* w, double twips) {
    w->resize(w->width(), std::max(0, TwipsToPixels(twips, DpiFor(w, kHeight))));
    Remember(w, kHeight, twips);
}

void SetBounds(QWidget* w, double left, double top, double width, double height) {
    w->setGeometry(TwipsToPixels(left, DpiFor(w, kLeft)), TwipsToPixels(top, DpiFor(w, kTop)),
                   std::max(0, TwipsToPixels(width, DpiFor(w, kWidth))),
                   std::max(0, TwipsToPixels(height, DpiFor(w, kHeight))));
    Remember(w, kLeft, left);
    Remember(w, kTop, top);
    Remember(w, kWidth, width);
    Remember(w, kHeight, height);
}

void SetMousePointer(MousePointer pointer) {
    if (pointer == MousePointer::Hourglass) {
        // One override at most: a second wait pointer must not need a second restore.
        if (QApplication::overrideCursor())
            QApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
        else
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
}

} // namespace toolkit
