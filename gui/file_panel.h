// The Encrypt panel, and likewise the Decrypt panel: the key file and input file fields with their
// Browse buttons and the button that starts the job. The panel takes files dropped on it and reads
// its fields into a request; the dialogs and the job are for its owner.
#pragma once

#include <array>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "common/direction.h"
#include "layout_scale.h"

class QLineEdit;
class QPushButton;

namespace quillock {

// The two fields' texts as typed, and the input files when the input field holds several.
struct FileRequest {
    QString key_file_text;
    QString input_text;
    QStringList inputs;  // two or more; or none, when the input field's text is the one input
};

class FilePanel : public QWidget {
    Q_OBJECT
  public:
    enum Field { kKeyFileField, kInputFileField };

    explicit FilePanel(Direction direction, QWidget* parent = nullptr);

    // Creates the controls for the panel's current size. Called once, when the panel has its
    // place on the tab control.
    void Build(LayoutScale scale);

    Direction direction() const { return direction_; }
    FileRequest Request() const;
    void Fill(Field field, const QString& path);
    // Puts `paths` into the input field: one as its text; several as a count and their names ("3
    // files: a.txt, b.txt, c.txt"), the full paths in its tooltip. Typing into the field makes its
    // text the one input again.
    void FillInputs(const QStringList& paths);
    // The input field's files: the several it holds, or its text as the one (none when empty).
    QStringList Inputs() const;
    // Gives the keyboard focus to the first empty field, or to the run button when none is.
    void FocusFirstToFill();

    // The controls, for tests.
    QLineEdit* key_file_field() const { return fields_[kKeyFileField]; }
    QLineEdit* input_file_field() const { return fields_[kInputFileField]; }
    QPushButton* key_file_browse_button() const { return browse_buttons_[kKeyFileField]; }
    QPushButton* input_file_browse_button() const { return browse_buttons_[kInputFileField]; }
    // "Encrypt file..." or "Decrypt file..."
    QPushButton* run_button() const { return run_button_; }

  signals:
    void browseRequested(quillock::FilePanel::Field field);
    void runRequested();
    // Local files were dropped on a field, or elsewhere on the panel (for the input field); on the
    // key file field only ever one.
    void filesDropped(quillock::FilePanel::Field field, const QStringList& paths);

  private:
    void AcceptDrops();

    Direction direction_;
    QStringList inputs_;  // when the input field holds several files
    // By Field: each field with the Browse button to its right.
    std::array<QLineEdit*, 2> fields_{};
    std::array<QPushButton*, 2> browse_buttons_{};
    QPushButton* run_button_ = nullptr;
};

}  // namespace quillock
