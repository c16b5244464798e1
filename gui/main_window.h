// The main window: its menus, the tab control with the three panels, their controls, the two
// layouts of the Key Generator panel and the status bar.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include <QMainWindow>
#include <QSize>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace quillock {

// The main window. A close request is put to the close guard first; a guard that answers false
// keeps the window open (the request is then the guard's to honour later).
class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    using QMainWindow::QMainWindow;
    void SetCloseGuard(std::function<bool()> guard) { close_guard_ = std::move(guard); }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    std::function<bool()> close_guard_;
};

inline constexpr int kKeyGeneratorPanel = 0;
inline constexpr int kEncryptPanel = 1;
inline constexpr int kDecryptPanel = 2;

inline constexpr QSize kClientSize{320, 300};
inline constexpr int kGenerateButtonRandomY = 146;
inline constexpr int kGenerateButtonCustomY = 246;

// The controls of the Encrypt panel, and likewise of the Decrypt panel.
struct FilePanelControls {
    QLineEdit* key_file_field = nullptr;
    QLineEdit* input_file_field = nullptr;
    QPushButton* key_file_browse_button = nullptr;
    QPushButton* input_file_browse_button = nullptr;
    QPushButton* run_button = nullptr;  // "Encrypt file..." or "Decrypt file..."
};

// References to the window and every live control. Each entry names exactly one live control, or
// is empty (the custom-mode controls in random mode).
struct MainWindowState {
    std::unique_ptr<MainWindow> main_window;
    QWidget* client_area = nullptr;
    QTabWidget* tab_control = nullptr;
    std::array<QWidget*, 3> panels{};
    int current_panel = kKeyGeneratorPanel;
    QSize panel_size;  // the panels' size at start-up; controls created later are placed for it

    QAction* exit_item = nullptr;
    QAction* about_item = nullptr;
    QLabel* status_text = nullptr;

    QListWidget* cipher_list = nullptr;
    QRadioButton* random_key_button = nullptr;
    QRadioButton* custom_key_button = nullptr;
    QPushButton* generate_button = nullptr;
    QLabel* key_label = nullptr;
    QLineEdit* key_field = nullptr;
    QLabel* iv_label = nullptr;
    QLineEdit* iv_field = nullptr;

    FilePanelControls encrypt;
    FilePanelControls decrypt;

    // Called with every Generate button created by a layout switch, so its listener can follow it.
    std::function<void(QPushButton*)> generate_button_created;
};

// Builds and shows the window, centred on the screen, in its start-up state.
MainWindowState BuildMainWindow();

// The Key Generator panel's custom-mode layout: Key and IV fields present (created only when
// absent), a new Generate button at y 246.
void SwitchToCustomLayout(MainWindowState& state);

// The random-mode layout: the custom-mode controls removed (their text is lost), a new Generate
// button at y 146.
void SwitchToRandomLayout(MainWindowState& state);

// Makes the panel of `index` the current one and the only one shown.
void ShowPanel(MainWindowState& state, int index);

// Replaces the status bar's text; it stays until the next call.
void ShowStatus(MainWindowState& state, const QString& text);

}  // namespace quillock
