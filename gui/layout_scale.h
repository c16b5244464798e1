// The window's geometry follows the font. Every position and size of the window is given in pixels
// for the reference font, Qt's plain default (DejaVu Sans 9 pt at 96 dots per inch); with a larger
// font, x positions and widths grow by the ratio of the average character widths, y positions and
// heights by the ratio of the line heights. A smaller font keeps the reference geometry, so at the
// reference font and below the window is exactly as given.
//
// Heights grow further where a one-line control would otherwise be too low for its text: no text
// field, button or radio button is ever lower than its font's line height plus the frame and
// margins the style draws around it.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QFont;

namespace quillock {

// The reference font's average character width and line height in pixels.
inline constexpr double kReferenceCharWidth = 6.078125;
inline constexpr double kReferenceLineHeight = 13.96875;
// The height of the window's one-line controls (text fields, buttons, radio buttons) in the
// reference geometry.
inline constexpr int kReferenceControlHeight = 24;

class LayoutScale {
  public:
    LayoutScale() = default;  // the reference geometry unchanged
    LayoutScale(double x, double y);

    // The scale for text in `font` under the application's style: never below 1 on either axis,
    // and high enough for the tallest of a text field, a push button and a radio button.
    static LayoutScale ForFont(const QFont& font);

    double x() const { return x_; }
    double y() const { return y_; }

    // Edges are scaled and rounded, and sizes taken between them, so controls that meet or keep
    // apart in the reference geometry still do.
    QRect Apply(QRect rect) const;
    QPoint Apply(QPoint point) const;
    QSize Apply(QSize size) const;

  private:
    double x_ = 1.0;
    double y_ = 1.0;
};

}  // namespace quillock
