#pragma once

class QWidget;

// Geometry in twips (1/1440 inch). The forms place and read their controls in twips; the
// conversion to pixels happens here, with the widget's logical dpi. A value set in twips reads
// back exactly as long as the widget still has the pixel geometry it gave.
namespace toolkit {

int TwipsToPixels(double twips, int dpi);
double PixelsToTwips(int pixels, int dpi);

double Left(const QWidget* w);
double Top(const QWidget* w);
double Width(const QWidget* w);
double Height(const QWidget* w);
void SetLeft(QWidget* w, double twips);
void SetTop(QWidget* w, double twips);
void SetWidth(QWidget* w, double twips);
void SetHeight(QWidget* w, double twips);
void SetBounds(QWidget* w, double left, double top, double width, double height);

// The application-wide mouse pointer: Default (0) or Hourglass (11).
enum class MousePointer { Default = 0, Hourglass = 11 };
void SetMousePointer(MousePointer pointer);

} // namespace toolkit
