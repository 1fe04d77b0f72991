#pragma once
// Dialog units of a classic dialog template in pixels of a widget's font: a horizontal unit is a
// quarter of the font's average character width, a vertical one an eighth of its height, so
// the layout grows with the font and nothing is cut off.
#include <QFontMetrics>
#include <QRect>
#include <QWidget>

class DialogUnits {
public:
    explicit DialogUnits(const QWidget &widget)
    {
        const QFontMetrics fm(widget.font());
        // The average width as the classic dialog manager measures it: over the 52 letters.
        width_ = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
        height_ = fm.height();
    }
    int X(int units) const { return qRound(units * width_ / 4.0); }
    int Y(int units) const { return qRound(units * height_ / 8.0); }
    QRect Rect(int x, int y, int w, int h) const { return QRect(X(x), Y(y), X(w), Y(h)); }

private:
    double width_ = 6;
    double height_ = 13;
};
