#pragma once
// Twips, the unit of the window layouts: 1/1440 of an inch. A length in twips becomes pixels with
// the logical DPI of the widget's screen, horizontal and vertical apart (1440 / DPI twips a pixel).
#include <QRect>

class QWidget;

namespace Twips {

// All of these use the widget's screen, or the primary screen when the widget is null.
// Twips a pixel (1440 / DPI), for conversions that keep fractions, such as centring.
double PerPixelX(const QWidget *widget);
double PerPixelY(const QWidget *widget);

int ToPixelsX(int twips, const QWidget *widget);
int ToPixelsY(int twips, const QWidget *widget);
int FromPixelsX(int pixels, const QWidget *widget);
int FromPixelsY(int pixels, const QWidget *widget);
QRect ToPixels(int left, int top, int width, int height, const QWidget *widget);

}  // namespace Twips
