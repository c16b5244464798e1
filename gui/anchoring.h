// Per-edge anchoring of a control to its parent: the anchored edges keep the distances they had to
// the parent's edges when the anchoring was set; a free edge keeps the control's width or height.
#pragma once

#include <QPoint>

class QWidget;

namespace quillock {

struct Edges {
    bool left = false;
    bool right = false;
    bool top = false;
    bool bottom = false;
};

inline constexpr Edges kStretchAcross{true, true, true, false};  // A A A -
inline constexpr Edges kKeepAtRight{false, true, true, false};   // - A A -
inline constexpr Edges kTopLeft{true, false, true, false};       // A - A -
inline constexpr Edges kAllEdges{true, true, true, true};        // A A A A

// Anchors `control` to its parent widget, measuring the distances against the parent's current
// size, and follows every later resize of the parent. The anchoring lives as long as the control.
void SetAnchoring(QWidget* control, Edges edges);

// Moves an anchored control: `top_left` is its place as it was given when the anchoring was set
// (before any resize), and the control is placed for the parent's current size at once, so it
// lines up with the controls anchored at the same time.
void MoveAnchored(QWidget* control, QPoint top_left);

}  // namespace quillock
