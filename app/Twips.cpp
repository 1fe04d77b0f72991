/*
 * Converts lengths between twips and pixels, using the logical DPI of a widget or else of the
 * primary screen, with 96 as the fallback.
 */
#include "app/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace {

constexpr double TwipsPerInch = 1440.0;

double DpiX(const QWidget *widget)
{
    if (widget)
        return widget->logicalDpiX();
    const QScreen *screen = QGuiApplication::primaryScreen();
    // 96 DPI is used when no primary screen exists.
    return screen ? screen->logicalDotsPerInchX() : 96.0;
}

double DpiY(const QWidget *widget)
{
    if (widget)
        return widget->logicalDpiY();
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

int Round(double value) { return int(std::lround(value)); }

}  // namespace

namespace Twips {

double PerPixelX(const QWidget *widget)
{
    const double dpi = DpiX(widget);
    // A DPI of zero or less falls back to 96, so at 96 DPI a pixel is 15 twips.
    return TwipsPerInch / (dpi > 0 ? dpi : 96.0);
}

double PerPixelY(const QWidget *widget)
{
    const double dpi = DpiY(widget);
    return TwipsPerInch / (dpi > 0 ? dpi : 96.0);
}

// At 120 DPI, 1440 twips become 120 pixels; lround rounds halves away from zero.
int ToPixelsX(int twips, const QWidget *widget) { return Round(twips * DpiX(widget) / TwipsPerInch); }

int ToPixelsY(int twips, const QWidget *widget) { return Round(twips * DpiY(widget) / TwipsPerInch); }

int FromPixelsX(int pixels, const QWidget *widget) { return Round(pixels * TwipsPerInch / DpiX(widget)); }

int FromPixelsY(int pixels, const QWidget *widget) { return Round(pixels * TwipsPerInch / DpiY(widget)); }

QRect ToPixels(int left, int top, int width, int height, const QWidget *widget)
{
    // Width and height are converted on their own, not as differences of converted edges.
    return QRect(ToPixelsX(left, widget), ToPixelsY(top, widget), ToPixelsX(width, widget), ToPixelsY(height, widget));
}

}  // namespace Twips
