// The status line: one text that stays until the next. A text too long for the line is never cut
// inside a word of its message: the path it holds, if any, is shortened in its middle (whole
// folder names left out first, "/home/…/report.pdf.enc"); what still does not fit is cut after a
// whole word, with an ellipsis. The whole text is the tooltip and the accessible name and
// description, for the pointer and for screen readers.
#pragma once

#include <QLabel>
#include <QString>

namespace quillock {

class StatusLine : public QLabel {
    Q_OBJECT
  public:
    explicit StatusLine(QWidget* parent = nullptr);

    // `path`, when given, is the part of `text` (its last occurrence) that may be shortened.
    void SetFullText(const QString& text, const QString& path = {});
    const QString& FullText() const { return full_text_; }

    // As narrow as the window makes it: a long text must not widen the window.
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void Elide();

    QString full_text_;
    QString path_;
};

}  // namespace quillock
