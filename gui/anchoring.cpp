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
    Anchor(QWidget* control, Edges edges, QSize reference)
        : QObject(control),
          control_(control),
          edges_(edges),
          start_(control->geometry()),
          right_(reference.width() - start_.right() - 1),
          bottom_(reference.height() - start_.bottom() - 1) {
        control->parentWidget()->installEventFilter(this);
        Apply(control->parentWidget()->size());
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
    SetAnchoring(control, edges, control->parentWidget()->size());
}

void SetAnchoring(QWidget* control, Edges edges, QSize reference) {
    new Anchor(control, edges, reference);  // owned by `control`
}

}  // namespace quillock
