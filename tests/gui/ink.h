// Where text shows in pictures of the window: the tests that check a field's text lies inside the
// field compare a picture of it before and after typing with the same text drawn alone.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

namespace quillock::test {

// The rows and columns where two pictures of the same size differ, in device pixels.
inline QRect Differing(const QImage& a, const QImage& b) {
    QRect found;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                found |= QRect(x, y, 1, 1);
            }
        }
    }
    return found;
}

// How many pixel rows `text` inks in `font`, drawn alone on a blank picture at `ratio`.
inline int InkRows(const QString& text, const QFont& font, qreal ratio) {
    const QFontMetrics metrics(font);
    const int room = metrics.boundingRect(text).height() + metrics.height() + 8;
    QImage blank(QSize(metrics.horizontalAdvance(text) + 8, 2 * room) * ratio,
                 QImage::Format_RGB32);
    blank.setDevicePixelRatio(ratio);
    blank.fill(Qt::white);
    QImage inked = blank;
    QPainter painter(&inked);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(4, room), text);
    painter.end();
    return Differing(blank, inked).height();
}

}  // namespace quillock::test
