// Creates the controls of a panel at their places for the reference font, scaled for the window's
// font (layout_scale.h), and anchored to the panel.
//
// A text field centres the box of its text's glyphs, not the line: with fonts that give their
// glyphs boxes far taller than their lines (math fonts, whose cell height covers their tallest
// symbols, and what a system may fall back to when its dialog font is missing) that puts the line
// above the field's own top, where only the bottom row of it shows. A field made here whose box
// does not fit is given the line centred instead.
#pragma once

#include <utility>

#include <QLabel>
#include <QLatin1String>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>

#include "anchoring.h"
#include "layout_scale.h"

namespace quillock {

class PanelBuilder {
  public:
    PanelBuilder(QWidget* panel, LayoutScale scale) : panel_(panel), scale_(scale) {}

    QLabel* Label(QLatin1String text, QRect geometry) const;
    // A text field named by `label`.
    QLineEdit* Field(QRect geometry, QLabel* label) const;
    QPushButton* Button(QLatin1String text, QRect geometry, Edges edges) const;
    QRadioButton* Radio(QLatin1String text, QRect geometry) const;
    // A list named by `label`.
    QListWidget* List(QRect geometry, QLabel* label) const;

    // Moves a control built here to `top_left`, given for the reference font.
    void Move(QWidget* control, QPoint top_left) const;

  private:
    // A new control of the panel, made from `arguments` and placed.
    template <typename Control, typename... Arguments>
    Control* Make(QRect geometry, Edges edges, Arguments&&... arguments) const {
        auto* control = new Control(std::forward<Arguments>(arguments)..., panel_);
        Place(control, geometry, edges);
        return control;
    }

    // The one place a control gets its geometry: `geometry` scaled, then anchored by `edges`.
    QWidget* Place(QWidget* control, QRect geometry, Edges edges) const;

    QWidget* panel_;
    LayoutScale scale_;
};

}  // namespace quillock
