/*
 * Keeps the full text apart from the label's own, which is a fitted copy recomputed from the full
 * one whenever the text, size or font changes.
 */
#include "status_line.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>

namespace quillock {

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Without this, a text that looks like markup would be rendered as rich text.
    setTextFormat(Qt::PlainText);
}

void StatusLine::SetFullText(const QString& text) {
    full_text_ = text;
    setToolTip(text);
    setAccessibleName(text);
    setAccessibleDescription(text);
    Elide();
}

QSize StatusLine::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void StatusLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void StatusLine::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        Elide();
    }
}

void StatusLine::Elide() {
    const QFontMetrics metrics = fontMetrics();
    const int room = contentsRect().width() - 2 * margin();
    QString shown = metrics.elidedText(full_text_, Qt::ElideMiddle, room);
    // The pieces are measured apart; joined, the text can come out a pixel or two wider.
    for (int narrower = room - 1; narrower > 0 && metrics.horizontalAdvance(shown) > room;
         --narrower) {
        // Each retry cuts the full text again, since cutting the previous result could add a
        // second ellipsis; with room 100, the first retry asks for 99.
        shown = metrics.elidedText(full_text_, Qt::ElideMiddle, narrower);
    }
    setText(shown);
}

}  // namespace quillock
