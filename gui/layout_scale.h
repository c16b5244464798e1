// The window's geometry follows the font. Every position and size of the window is given in pixels
// for the reference font, Qt's plain default (DejaVu Sans 9 pt at 96 dots per inch); with a larger
// font, x positions and widths grow by the ratio of the average character widths, y positions and
// heights by the ratio of the line heights. A smaller font keeps the reference geometry, so at the
// reference font and below the window is exactly as given.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QFont;

namespace quillock {

// The reference font's average character width and line height in pixels.
inline constexpr double kReferenceCharWidth = 6.078125;
inline constexpr double kReferenceLineHeight = 13.96875;

class LayoutScale {
  public:
    LayoutScale() = default;  // the reference geometry unchanged
    LayoutScale(double x, double y);

    // The scale for text in `font`: never below 1 on either axis.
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
