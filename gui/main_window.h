// The main window: its menus, the tab control with the three panels, their controls, the two
// layouts of the Key Generator panel and the status bar.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include <QMainWindow>
#include <QPointer>
#include <QSize>

#include "common/direction.h"
#include "layout_scale.h"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace quillock {

class StatusLine;

// The main window. A close request is put to the close guard first; a guard that answers false
// keeps the window open (the request is then the guard's to honour later).
class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    using QMainWindow::QMainWindow;
    void SetCloseGuard(std::function<bool()> guard) { close_guard_ = std::move(guard); }

    // Centres the shown window on its screen, and once more as soon as the window manager has put
    // its frame around it.
    void CentreOnScreen();

  protected:
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    std::function<bool()> close_guard_;
    bool centre_when_framed_ = false;
};

inline constexpr int kKeyGeneratorPanel = 0;
inline constexpr int kEncryptPanel = 1;
inline constexpr int kDecryptPanel = 2;

constexpr int PanelOf(Direction direction) {
    return direction == Direction::kEncrypt ? kEncryptPanel : kDecryptPanel;
}

// At the reference font; the window scales them with its font (layout_scale.h).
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

// References to the window and every control; each entry names one control for the whole run.
// The custom-mode controls exist in both layouts and are hidden in random mode.
struct MainWindowState {
    std::unique_ptr<MainWindow> main_window;
    QWidget* client_area = nullptr;
    QTabWidget* tab_control = nullptr;
    std::array<QWidget*, 3> panels{};
    LayoutScale scale;  // of the window's font against the reference font

    QAction* exit_item = nullptr;
    QAction* about_item = nullptr;
    StatusLine* status_text = nullptr;
    // Shown in the status bar during an encryption or decryption; Esc presses the Cancel button.
    QProgressBar* progress_bar = nullptr;
    QPushButton* cancel_button = nullptr;
    QPointer<QWidget> focus_before_job;  // given the focus back when the job has ended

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

    const FilePanelControls& FilePanel(Direction direction) const {
        return direction == Direction::kEncrypt ? encrypt : decrypt;
    }
};

// Builds and shows the window, centred on the screen, in its start-up state, laid out for the
// application's font.
MainWindowState BuildMainWindow();

// The Key Generator panel's custom-mode layout: Key and IV labels and fields shown, the Generate
// button moved to y 246.
void SwitchToCustomLayout(MainWindowState& state);

// The random-mode layout: the Key and IV fields emptied (what was typed is lost) and hidden with
// their labels, the Generate button moved to y 146.
void SwitchToRandomLayout(MainWindowState& state);

// Selects the tab of `index`, so its panel is the only one shown.
void ShowPanel(MainWindowState& state, int index);

// The window while a job runs: the panels disabled (greyed) and, with `progress`, the progress
// bar at 0 and the Cancel button in the status bar. The menus stay, so that Exit can be asked for.
void ShowJobRunning(MainWindowState& state, bool progress);
// Sets the progress bar to `percent` (0 to 100).
void ShowProgress(MainWindowState& state, int percent);
// The window as before the job.
void ShowJobEnded(MainWindowState& state);

// Replaces the status bar's text; it stays until the next call.
void ShowStatus(MainWindowState& state, const QString& text);

}  // namespace quillock
