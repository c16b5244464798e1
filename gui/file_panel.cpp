/*
 * Builds the controls of one job's panel and keeps the input field's text in step with the files
 * it stands for. For two or more files `inputs_` holds the paths and the field shows a summary;
 * otherwise `inputs_` is empty and the text is the input. Fill, FillInputs and the edit handler
 * maintain that rule, and Request and Inputs rely on it. Clicks and drops leave as signals, and
 * the owner decides what goes into the fields. Build has to come first, as the control pointers
 * are null until then.
 */
#include "file_panel.h"

#include <array>

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "desktop.h"
#include "panel_builder.h"
#include "texts.h"

namespace quillock {

FilePanel::FilePanel(Direction direction, QWidget* parent)
    : QWidget(parent), direction_(direction) {}

// Each field below its label with its Browse button beside it, in the order Tab walks them.
void FilePanel::Build(LayoutScale scale) {
    const texts::FileJobTexts job = texts::FileJobTextsOf(direction_);
    struct Row {
        Field field;
        QLatin1String label;
        int label_y;
        int field_y;
    };
    const std::array<Row, 2> rows{{{kKeyFileField, texts::kSelectKeyFileLabel, 4, 24},
                                   {kInputFileField, job.input_label, 50, 74}}};
    const PanelBuilder build(this, scale);
    for (const Row& row : rows) {
        QLabel* label = build.Label(row.label, {4, row.label_y, 200, 20});
        fields_[row.field] = build.Field({4, row.field_y, 200, 24}, label);
        // The button starts where the field ends: 4 + 200 = 204.
        browse_buttons_[row.field] =
            build.Button(texts::kBrowse, {204, row.field_y, 75, 24}, kKeepAtRight);
        // `field` is captured by value because `row` is gone by the time of a click.
        connect(browse_buttons_[row.field], &QPushButton::clicked, this,
                [this, field = row.field] { emit browseRequested(field); });
    }
    run_button_ = build.Button(job.run_button, {4, 100, 200, 24}, kStretchAcross);
    connect(run_button_, &QPushButton::clicked, this, &FilePanel::runRequested);
    // Typed into, the field holds one path again: the text as it now stands.
    connect(fields_[kInputFileField], &QLineEdit::textEdited, this, [this] {
        // textEdited fires for the user's edits but not for setText, so FillInputs can write its
        // summary without losing the list here.
        if (!inputs_.isEmpty()) {
            inputs_.clear();
            fields_[kInputFileField]->setToolTip({});
        }
    });
    AcceptDrops();
}

// Files dropped on a field are for that field; dropped elsewhere on the panel, for the input field.
void FilePanel::AcceptDrops() {
    const auto to = [this](Field field) {
        return [this, field](const QStringList& paths) { emit filesDropped(field, paths); };
    };
    // The two fields have filters of their own; the panel's catches drops on the rest, such as a
    // label or button.
    AcceptFileDrops(fields_[kKeyFileField], false, to(kKeyFileField));
    AcceptFileDrops(fields_[kInputFileField], true, to(kInputFileField));
    AcceptFileDrops(this, true, to(kInputFileField));
}

// When `inputs` is filled, `input_text` is the summary and not a path.
FileRequest FilePanel::Request() const {
    return {fields_[kKeyFileField]->text(), fields_[kInputFileField]->text(), inputs_};
}

void FilePanel::Fill(Field field, const QString& path) {
    // Filling the key file field leaves a list of several inputs untouched.
    if (field == kInputFileField) {
        inputs_.clear();
        fields_[field]->setToolTip({});
    }
    fields_[field]->setText(path);
}

void FilePanel::FillInputs(const QStringList& paths) {
    // A single path goes in as plain text, so the user can edit it; an empty list clears the
    // field.
    if (paths.size() < 2) {
        Fill(kInputFileField, paths.isEmpty() ? QString() : paths.front());
        return;
    }
    inputs_ = paths;
    QStringList names;
    for (const QString& path : paths) {
        names << QFileInfo(path).fileName();
    }
    QLineEdit* field = fields_[kInputFileField];
    field->setText(QString::number(paths.size()) + texts::kFilesSummary +
                   names.join(texts::kListSeparator));
    // setText leaves the cursor at the end, which would scroll a long summary past its count.
    field->setCursorPosition(0);
    field->setToolTip(paths.join(u'\n'));
}

QStringList FilePanel::Inputs() const {
    if (!inputs_.isEmpty()) {
        return inputs_;
    }
    const QString text = fields_[kInputFileField]->text();
    return text.isEmpty() ? QStringList() : QStringList{text};
}

void FilePanel::FocusFirstToFill() {
    // `fields_` is ordered by Field, so an empty key file field comes before an empty input field.
    for (QLineEdit* field : fields_) {
        if (field->text().isEmpty()) {
            field->setFocus();
            return;
        }
    }
    run_button_->setFocus();
}

}  // namespace quillock
