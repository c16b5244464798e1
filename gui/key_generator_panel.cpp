#include "key_generator_panel.h"

#include <array>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>

#include "common/ciphers.h"
#include "panel_builder.h"
#include "texts.h"

namespace quillock {
namespace {

// Each item of the cipher list carries its cipher's identifier.
constexpr int kIdentifierRole = Qt::UserRole;

// Draws a frame around the current item while the list has the focus, whatever the style does:
// the selected item alone looks the same with and without the focus.
class FocusFrameDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        if (!(option.state & QStyle::State_HasFocus)) {
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        QPen pen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight));
        pen.setStyle(Qt::DotLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
        painter->restore();
    }
};

}  // namespace

// The custom-mode controls are created before the Generate button, so that Tab walks the controls
// from top to bottom in both layouts (hidden ones are passed over).
void KeyGeneratorPanel::Build(LayoutScale scale) {
    scale_ = scale;
    const PanelBuilder build(this, scale_);
    QLabel* cipher_label = build.Label(texts::kSelectCipherLabel, {4, 4, 300, 20});
    cipher_list_ = build.List({4, 24, 200, 100}, cipher_label);
    BuildCipherList(cipher_list_);
    random_key_button_ = build.Radio(texts::kRandomKey, {4, 122, 100, 24});
    random_key_button_->setChecked(true);
    custom_key_button_ = build.Radio(texts::kCustomKey, {105, 122, 100, 24});
    key_label_ = build.Label(texts::kKeyLabel, {4, 146, 200, 20});
    key_field_ = build.Field({4, 166, 200, 24}, key_label_);
    iv_label_ = build.Label(texts::kIvLabel, {4, 190, 200, 20});
    iv_field_ = build.Field({4, 210, 200, 24}, iv_label_);
    SetCustomControlsShown(false);
    generate_button_ =
        build.Button(texts::kGenerateKeyfile, {4, kGenerateButtonRandomY, 200, 24}, kStretchAcross);

    connect(generate_button_, &QPushButton::clicked, this, &KeyGeneratorPanel::generateRequested);
    connect(random_key_button_, &QRadioButton::clicked, this,
            &KeyGeneratorPanel::randomModeRequested);
    connect(custom_key_button_, &QRadioButton::clicked, this,
            &KeyGeneratorPanel::customModeRequested);
}

void KeyGeneratorPanel::BuildCipherList(QListWidget* list) {
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setItemDelegate(new FocusFrameDelegate(list));
    for (const CipherFacts* cipher : WindowCiphers()) {
        auto* item = new QListWidgetItem(texts::Latin1(cipher->window_label), list);
        item->setToolTip(texts::Latin1(cipher->identifier));
        item->setData(kIdentifierRole, QString(texts::Latin1(cipher->identifier)));
    }
    list->setCurrentRow(0);
}

KeyRequest KeyGeneratorPanel::Request() const {
    const QListWidgetItem* current = cipher_list_->currentItem();
    KeyRequest request;
    // Without a current item, the first cipher.
    request.cipher = (current ? current : cipher_list_->item(0))->data(kIdentifierRole).toString();
    request.custom = custom_key_button_->isChecked();
    if (request.custom) {
        request.key_text = key_field_->text();
        request.iv_text = iv_field_->text();
    }
    return request;
}

void KeyGeneratorPanel::SetCustomControlsShown(bool shown) {
    const std::array<QWidget*, 4> controls{key_label_, key_field_, iv_label_, iv_field_};
    for (QWidget* control : controls) {
        control->setVisible(shown);
    }
}

void KeyGeneratorPanel::SwitchToCustomLayout() {
    SetCustomControlsShown(true);
    PanelBuilder(this, scale_).Move(generate_button_, {4, kGenerateButtonCustomY});
}

void KeyGeneratorPanel::SwitchToRandomLayout() {
    key_field_->clear();
    iv_field_->clear();
    SetCustomControlsShown(false);
    PanelBuilder(this, scale_).Move(generate_button_, {4, kGenerateButtonRandomY});
}

void KeyGeneratorPanel::SelectMode(bool custom) {
    random_key_button_->setChecked(!custom);
    custom_key_button_->setChecked(custom);
    if (custom) {
        SwitchToCustomLayout();
    } else {
        SwitchToRandomLayout();
    }
}

}  // namespace quillock
