#include "layout_scale.h"

#include <algorithm>
#include <cmath>

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace quillock {
namespace {

int Scaled(int value, double factor) {
    return static_cast<int>(std::lround(value * factor));
}

// Text of the kind the fields hold: capitals, descenders and the punctuation of paths.
constexpr QLatin1String kFieldSample("Wgjy/\\:()_|");

// A text field's size hint holds the font's line height (at least 14 pixels, Qt's own floor) in
// the style's frame and margins; the field centres the box of its text's glyphs in that room.
int FieldHeight(const QFont& font) {
    QLineEdit field;
    field.setFont(font);
    const QFontMetrics metrics(font);
    const int line = std::max(metrics.height(), 14);
    const int box = metrics.boundingRect(kFieldSample).height();
    return field.sizeHint().height() + std::max(0, box - line);
}

template <typename Button>
int ButtonHeight(const QFont& font) {
    Button button(QStringLiteral("Wgjy"));
    button.setFont(font);
    return button.sizeHint().height();
}

}  // namespace

int OneLineControlHeight(const QFont& font) {
    return std::max(
        {FieldHeight(font), ButtonHeight<QPushButton>(font), ButtonHeight<QRadioButton>(font)});
}

LayoutScale::LayoutScale(double x, double y) : x_(std::max(1.0, x)), y_(std::max(1.0, y)) {}

LayoutScale LayoutScale::ForFont(const QFont& font) {
    const QFontMetricsF metrics(font);
    const double controls =
        static_cast<double>(OneLineControlHeight(font)) / kReferenceControlHeight;
    return {metrics.averageCharWidth() / kReferenceCharWidth,
            std::max(metrics.height() / kReferenceLineHeight, controls)};
}

QRect LayoutScale::Apply(QRect rect) const {
    const int left = Scaled(rect.x(), x_);
    const int top = Scaled(rect.y(), y_);
    const int right = Scaled(rect.x() + rect.width(), x_);
    const int bottom = Scaled(rect.y() + rect.height(), y_);
    return {left, top, right - left, bottom - top};
}

QPoint LayoutScale::Apply(QPoint point) const {
    return {Scaled(point.x(), x_), Scaled(point.y(), y_)};
}

QSize LayoutScale::Apply(QSize size) const {
    return {Scaled(size.width(), x_), Scaled(size.height(), y_)};
}

}  // namespace quillock
