#include "file_panel.h"

#include <array>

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
        browse_buttons_[row.field] =
            build.Button(texts::kBrowse, {204, row.field_y, 75, 24}, kKeepAtRight);
        connect(browse_buttons_[row.field], &QPushButton::clicked, this,
                [this, field = row.field] { emit browseRequested(field); });
    }
    run_button_ = build.Button(job.run_button, {4, 100, 200, 24}, kStretchAcross);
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
    for (const Field field : {kKeyFileField, kInputFileField}) {
        AcceptFileDrops(fields_[field], fill(field));
    }
    AcceptFileDrops(this, fill(kInputFileField));
}

FileRequest FilePanel::Request() const {
    return {fields_[kKeyFileField]->text(), fields_[kInputFileField]->text()};
}

void FilePanel::Fill(Field field, const QString& path) {
    fields_[field]->setText(path);
}

void FilePanel::FocusFirstToFill() {
    for (QLineEdit* field : fields_) {
        if (field->text().isEmpty()) {
            field->setFocus();
            return;
        }
    }
    run_button_->setFocus();
}

}  // namespace quillock
