#include "anchoring.h"

#include <utility>

#include <QEvent>
#include <QObject>
#include <QRect>
#include <QWidget>

namespace quillock {
namespace {

// Child of the anchored control (so it goes with the control); watches the parent's resizes.
class Anchor : public QObject {
  public:
    Anchor(QWidget* control, Edges edges)
        : QObject(control),
          control_(control),
          edges_(edges),
          start_(control->geometry()),
          right_(control->parentWidget()->width() - start_.right() - 1),
          bottom_(control->parentWidget()->height() - start_.bottom() - 1) {
        control->parentWidget()->installEventFilter(this);
    }

    // The start place moves; the distances to the far edges change by as much.
    void MoveStart(QPoint top_left) {
        right_ -= top_left.x() - start_.x();
        bottom_ -= top_left.y() - start_.y();
        start_.moveTopLeft(top_left);
        Apply(control_->parentWidget()->size());
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && watched == control_->parentWidget()) {
            Apply(control_->parentWidget()->size());
        }
        return false;
    }

  private:
    // One axis: near/far are the anchored flags, `pos`/`length` the start geometry, `far_gap` the
    // distance to the far edge, `parent_length` the parent's length now. Gives {pos, length}.
    static std::pair<int, int> Axis(bool near, bool far, int pos, int length, int far_gap,
                                    int parent_length) {
        if (near && far) {
            return {pos, parent_length - far_gap - pos};
        }
        if (far) {
            return {parent_length - far_gap - length, length};
        }
        return {pos, length};
    }

    void Apply(QSize parent) {
        const auto [x, w] =
            Axis(edges_.left, edges_.right, start_.x(), start_.width(), right_, parent.width());
        const auto [y, h] =
            Axis(edges_.top, edges_.bottom, start_.y(), start_.height(), bottom_, parent.height());
        control_->setGeometry(x, y, w, h);
    }

    QWidget* control_;
    Edges edges_;
    QRect start_;
    int right_;
    int bottom_;
};

}  // namespace

void SetAnchoring(QWidget* control, Edges edges) {
    new Anchor(control, edges);  // owned by `control`
}

void MoveAnchored(QWidget* control, QPoint top_left) {
    for (QObject* child : control->children()) {
        if (auto* anchor = dynamic_cast<Anchor*>(child)) {
            anchor->MoveStart(top_left);
            return;
        }
    }
    control->move(top_left);  // not anchored
}

}  // namespace quillock
