#include "file_panel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "desktop.h"
#include "panel_builder.h"
#include "texts.h"

namespace quillock {

FilePanel::FilePanel(Direction direction, QWidget* parent)
    : QWidget(parent), direction_(direction) {}

void FilePanel::Build(LayoutScale scale) {
    const texts::FileJobTexts job = texts::FileJobTextsOf(direction_);
    const PanelBuilder build(this, scale);
    QLabel* key_file_label = build.Label(texts::kSelectKeyFileLabel, {4, 4, 200, 20});
    key_file_field_ = build.Field({4, 24, 200, 24}, key_file_label);
    key_file_browse_button_ = build.Button(texts::kBrowse, {204, 24, 75, 24}, kKeepAtRight);
    QLabel* input_label = build.Label(job.input_label, {4, 50, 200, 20});
    input_file_field_ = build.Field({4, 74, 200, 24}, input_label);
    input_file_browse_button_ = build.Button(texts::kBrowse, {204, 74, 75, 24}, kKeepAtRight);
    run_button_ = build.Button(job.run_button, {4, 100, 200, 24}, kStretchAcross);

    connect(key_file_browse_button_, &QPushButton::clicked, this,
            [this] { emit browseRequested(kKeyFileField); });
    connect(input_file_browse_button_, &QPushButton::clicked, this,
            [this] { emit browseRequested(kInputFileField); });
    connect(run_button_, &QPushButton::clicked, this, &FilePanel::runRequested);
    AcceptDrops();
}

// A file dropped on a field fills that field; dropped elsewhere on the panel, the input field.
void FilePanel::AcceptDrops() {
    const auto fill = [this](Field field) {
        return [this, field](const QString& path) {
            if (!may_fill_ || may_fill_()) {
                Fill(field, path);
            }
        };
    };
    AcceptFileDrops(key_file_field_, fill(kKeyFileField));
    AcceptFileDrops(input_file_field_, fill(kInputFileField));
    AcceptFileDrops(this, fill(kInputFileField));
}

FileRequest FilePanel::Request() const {
    return {key_file_field_->text(), input_file_field_->text()};
}

QLineEdit* FilePanel::FieldOf(Field field) const {
    return field == kKeyFileField ? key_file_field_ : input_file_field_;
}

void FilePanel::Fill(Field field, const QString& path) {
    FieldOf(field)->setText(path);
}

void FilePanel::FocusFirstToFill() {
    for (QLineEdit* field : {key_file_field_, input_file_field_}) {
        if (field->text().isEmpty()) {
            field->setFocus();
            return;
        }
    }
    run_button_->setFocus();
}

}  // namespace quillock
