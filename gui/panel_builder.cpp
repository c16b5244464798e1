#include "panel_builder.h"

#include <algorithm>

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionFrame>

namespace quillock {
namespace {

// Ties a label to the control it names, for keyboard users and screen readers (not every control
// takes its accessible name from its label).
void Name(QWidget* control, QLabel* label) {
    label->setBuddy(control);
    control->setAccessibleName(label->text());
}

// Text of the kind the fields hold: capitals, descenders and the punctuation of paths.
constexpr QLatin1String kFieldSample("Wgjy/\\:()_|");
// The gap a text field keeps above its line when it aligns it to the top of its room.
constexpr int kFieldLineGap = 1;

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

}  // namespace

QWidget* PanelBuilder::Place(QWidget* control, QRect geometry, Edges edges) const {
    control->setGeometry(scale_.Apply(geometry));
    SetAnchoring(control, edges);
    control->show();
    return control;
}

QLabel* PanelBuilder::Label(QLatin1String text, QRect geometry) const {
    auto* label = Make<QLabel>(geometry, kTopLeft, text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QLineEdit* PanelBuilder::Field(QRect geometry, QLabel* label) const {
    auto* field = Make<QLineEdit>(geometry, kStretchAcross);
    CentreLine(field);
    Name(field, label);
    return field;
}

QPushButton* PanelBuilder::Button(QLatin1String text, QRect geometry, Edges edges) const {
    auto* button = Make<QPushButton>(geometry, edges, text);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QRadioButton* PanelBuilder::Radio(QLatin1String text, QRect geometry) const {
    return Make<QRadioButton>(geometry, kStretchAcross, text);
}

QListWidget* PanelBuilder::List(QRect geometry, QLabel* label) const {
    auto* list = Make<QListWidget>(geometry, kStretchAcross);
    Name(list, label);
    return list;
}

void PanelBuilder::Move(QWidget* control, QPoint top_left) const {
    MoveAnchored(control, scale_.Apply(top_left));
}

}  // namespace quillock
