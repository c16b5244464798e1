/*
 * Turns a font's metrics into one factor per axis and multiplies reference geometry by them,
 * rounding to whole pixels.
 */
#include "layout_scale.h"

#include <algorithm>
#include <cmath>

#include <QFont>
#include <QFontMetricsF>

namespace quillock {
namespace {

int Scaled(int value, double factor) {
    return static_cast<int>(std::lround(value * factor));
}

}  // namespace

// With 1.0 as first argument, a NaN factor also ends up as 1.
LayoutScale::LayoutScale(double x, double y) : x_(std::max(1.0, x)), y_(std::max(1.0, y)) {}

LayoutScale LayoutScale::ForFont(const QFont& font) {
    const QFontMetricsF metrics(font);
    return {metrics.averageCharWidth() / kReferenceCharWidth,
            metrics.height() / kReferenceLineHeight};
}

QRect LayoutScale::Apply(QRect rect) const {
    const int left = Scaled(rect.x(), x_);
    const int top = Scaled(rect.y(), y_);
    // At factor 1.5, x 3 and width 3 give edges 5 and 9, so width 4; scaling the width alone gives
    // 5 and would overlap a neighbour starting at 6, scaled to 9.
    const int right = Scaled(rect.x() + rect.width(), x_);
    const int bottom = Scaled(rect.y() + rect.height(), y_);
    return {left, top, right - left, bottom - top};
}

QPoint LayoutScale::Apply(QPoint point) const {
    return {Scaled(point.x(), x_), Scaled(point.y(), y_)};
}

// Without a position, the result can differ by a pixel from the same size inside a rectangle.
QSize LayoutScale::Apply(QSize size) const {
    return {Scaled(size.width(), x_), Scaled(size.height(), y_)};
}

}  // namespace quillock
