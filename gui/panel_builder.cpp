#include "panel_builder.h"

namespace quillock {
namespace {

// Ties a label to the control it names, for keyboard users and screen readers (not every control
// takes its accessible name from its label).
void Name(QWidget* control, QLabel* label) {
    label->setBuddy(control);
    control->setAccessibleName(label->text());
}

}  // namespace

QWidget* PanelBuilder::Place(QWidget* control, QRect geometry, Edges edges) const {
    scale_.Place(control, geometry);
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
