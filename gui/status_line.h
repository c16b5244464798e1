// The status line: one text that stays until the next. A text too long for the line is shown
// elided in the middle, so both its start and the end of a path stay in view; the whole text is the
// tooltip and the accessible name and description, for the pointer and for screen readers.
#pragma once

#include <QLabel>
#include <QString>

namespace quillock {

class StatusLine : public QLabel {
    Q_OBJECT
  public:
    explicit StatusLine(QWidget* parent = nullptr);

    void SetFullText(const QString& text);
    const QString& FullText() const { return full_text_; }

    // As narrow as the window makes it: a long text must not widen the window.
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void Elide();

    QString full_text_;
};

}  // namespace quillock
