// The Key Generator panel: the cipher list, the random and custom key modes with their two layouts,
// the Key and IV fields and the Generate button. It reads its own controls into a request; what
// the request leads to is for its owner.
#pragma once

#include <QString>
#include <QWidget>

#include "layout_scale.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace quillock {

// At the reference font.
inline constexpr int kGenerateButtonRandomY = 146;
inline constexpr int kGenerateButtonCustomY = 246;

// What the panel holds when Generate is pressed. The key text and IV text are the fields' texts
// as typed (shared with the fields, so they are not copies to wipe), empty in random mode.
struct KeyRequest {
    QString cipher;  // the selected cipher's identifier
    bool custom = false;
    QString key_text;
    QString iv_text;
};

class KeyGeneratorPanel : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;

    // Creates the controls for the panel's current size, in the random layout, the first cipher
    // selected. Called once, when the panel has its place on the tab control.
    void Build(LayoutScale scale);

    KeyRequest Request() const;

    // The custom-mode layout: Key and IV labels and fields shown, the Generate button moved to
    // y 246. The random-mode layout: the Key and IV fields emptied (what was typed is lost) and
    // hidden with their labels, the Generate button moved to y 146.
    void SwitchToCustomLayout();
    void SwitchToRandomLayout();
    // Checks the mode's radio button, unchecks the other and switches to the mode's layout.
    void SelectMode(bool custom);

    // The controls, for the keyboard's first focus and for tests.
    QListWidget* cipher_list() const { return cipher_list_; }
    QRadioButton* random_key_button() const { return random_key_button_; }
    QRadioButton* custom_key_button() const { return custom_key_button_; }
    QPushButton* generate_button() const { return generate_button_; }
    QLabel* key_label() const { return key_label_; }
    QLineEdit* key_field() const { return key_field_; }
    QLabel* iv_label() const { return iv_label_; }
    QLineEdit* iv_field() const { return iv_field_; }

  signals:
    void generateRequested();
    void randomModeRequested();
    void customModeRequested();

  private:
    void BuildCipherList(QListWidget* list);
    void SetCustomControlsShown(bool shown);

    LayoutScale scale_;
    QListWidget* cipher_list_ = nullptr;
    QRadioButton* random_key_button_ = nullptr;
    QRadioButton* custom_key_button_ = nullptr;
    QPushButton* generate_button_ = nullptr;
    QLabel* key_label_ = nullptr;
    QLineEdit* key_field_ = nullptr;
    QLabel* iv_label_ = nullptr;
    QLineEdit* iv_field_ = nullptr;
};

}  // namespace quillock
