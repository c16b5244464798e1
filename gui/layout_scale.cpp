#include "layout_scale.h"

#include <algorithm>
#include <cmath>

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>

namespace quillock {
namespace {

int Scaled(int value, double factor) {
    return static_cast<int>(std::lround(value * factor));
}

// Text of the kind the fields hold: capitals, descenders and the punctuation of paths.
constexpr QLatin1String kFieldSample("Wgjy/\\:()_|");
// The gap a text field keeps above its line when it aligns it to the top of its room.
constexpr int kFieldLineGap = 1;

// A text field's size hint: the font's line height (at least 14 pixels, Qt's own floor) in the
// style's frame and margins.
int FieldHeight(const QFont& font) {
    QLineEdit field;
    field.setFont(font);
    return field.sizeHint().height();
}

// The room a text field gives its text: its contents less the frame the style draws.
QRect TextRoom(const QLineEdit* field) {
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->contentsRect();
    option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth,
                                                                       &option, field)
                                         : 0;
    option.state |= QStyle::State_Sunken;
    return field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
}

// Centres the field's line in its room where the glyph box would not fit there: aligned to the
// top, below a margin that leaves as much room under the line as above it.
void CentreLine(QLineEdit* field) {
    const QFontMetrics metrics(field->font());
    const QRect room = TextRoom(field);
    if (metrics.boundingRect(kFieldSample).height() <= room.height()) {
        return;
    }
    const int above = (room.height() - metrics.height() + 1) / 2 - kFieldLineGap;
    QMargins margins = field->textMargins();
    margins.setTop(std::max(0, above));
    field->setTextMargins(margins);
    field->setAlignment((field->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
}

template <typename Button>
int ButtonHeight(const QFont& font) {
    Button button(QStringLiteral("Wgjy"));
    button.setFont(font);
    return button.sizeHint().height();
}

// The height a one-line control needs for text in `font` under the application's style.
int OneLineControlHeight(const QFont& font) {
    return std::max(
        {FieldHeight(font), ButtonHeight<QPushButton>(font), ButtonHeight<QRadioButton>(font)});
}

}  // namespace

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

void LayoutScale::Place(QWidget* control, QRect reference) const {
    control->setGeometry(Apply(reference));
    if (auto* field = qobject_cast<QLineEdit*>(control)) {
        CentreLine(field);
    }
}

QPoint LayoutScale::Apply(QPoint point) const {
    return {Scaled(point.x(), x_), Scaled(point.y(), y_)};
}

QSize LayoutScale::Apply(QSize size) const {
    return {Scaled(size.width(), x_), Scaled(size.height(), y_)};
}

}  // namespace quillock
