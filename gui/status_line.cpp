#include "status_line.h"

#include <QEvent>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QResizeEvent>

namespace quillock {
namespace {

constexpr char16_t kEllipsis = u'\u2026';

// `path` with whole folder names left out of its middle until it is at most `room` wide: the first
// and the last parts are kept longest, the file name to the end. When even its first and last
// parts are too wide, the characters of its middle go.
QString ShortenedPath(const QFontMetrics& metrics, const QString& path, int room) {
    static const QRegularExpression separator(QStringLiteral("[/\\\\]"));
    const qsizetype first_separator = path.indexOf(separator);
    const QChar joint = first_separator < 0 ? QChar(u'/') : path[first_separator];
    QStringList parts = path.split(separator);
    if (parts.size() > 1 && parts.front().isEmpty()) {  // an absolute path: "/home" is one part
        parts.removeFirst();
        parts.front().prepend(joint);
    }
    const qsizetype count = parts.size();
    for (qsizetype kept = count - 1; kept >= 2; --kept) {
        const qsizetype tail = (kept + 1) / 2;
        const qsizetype head = kept - tail;
        const QString shortened = parts.first(head).join(joint) + joint + kEllipsis + joint +
                                  parts.last(tail).join(joint);
        if (metrics.horizontalAdvance(shortened) <= room) {
            return shortened;
        }
    }
    return metrics.elidedText(path, Qt::ElideMiddle, room);
}

// The longest start of `text` that ends after a whole word and fits `room` with an ellipsis.
QString CutAfterWord(const QFontMetrics& metrics, const QString& text, int room) {
    for (qsizetype end = text.lastIndexOf(u' '); end > 0; end = text.lastIndexOf(u' ', end - 1)) {
        const QString shown = text.left(end) + kEllipsis;
        if (metrics.horizontalAdvance(shown) <= room) {
            return shown;
        }
    }
    return metrics.elidedText(text, Qt::ElideRight, room);  // one word wider than the line
}

}  // namespace

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Without this, a text that looks like markup would be rendered as rich text.
    setTextFormat(Qt::PlainText);
}

void StatusLine::SetFullText(const QString& text, const QString& path) {
    full_text_ = text;
    path_ = path;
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
    // Every candidate is measured whole: measured in pieces, a text can come out a pixel wider.
    const int room = contentsRect().width() - 2 * margin();
    if (metrics.horizontalAdvance(full_text_) <= room) {
        setText(full_text_);
        return;
    }
    const qsizetype at = path_.isEmpty() ? -1 : full_text_.lastIndexOf(path_);
    if (at >= 0) {
        const QString before = full_text_.left(at);
        const QString after = full_text_.mid(at + path_.size());
        const int left_for_path =
            room - metrics.horizontalAdvance(before) - metrics.horizontalAdvance(after);
        if (left_for_path > metrics.horizontalAdvance(QString(kEllipsis))) {
            const QString shown = before + ShortenedPath(metrics, path_, left_for_path) + after;
            if (metrics.horizontalAdvance(shown) <= room) {
                setText(shown);
                return;
            }
        }
    }
    setText(CutAfterWord(metrics, full_text_, room));
}

}  // namespace quillock
