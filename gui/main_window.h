// The main window's frame: its menus, the tab control hosting the three panels, and the status bar
// with the status line and the job's progress bar and Cancel button. Each panel builds and reads
// its own controls (key_generator_panel.h, file_panel.h).
#pragma once

#include <array>
#include <functional>
#include <memory>

#include <QMainWindow>
#include <QPointer>
#include <QSize>

#include "common/direction.h"
#include "file_panel.h"
#include "key_generator_panel.h"
#include "layout_scale.h"

class QAction;
class QProgressBar;
class QPushButton;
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

// At the reference font; the window scales it with its font (layout_scale.h).
inline constexpr QSize kClientSize{320, 300};

// The window and its frame; the panels own their controls. Each entry names one object for the
// whole run.
struct MainWindowState {
    std::unique_ptr<MainWindow> main_window;
    QWidget* client_area = nullptr;
    QTabWidget* tab_control = nullptr;
    std::array<QWidget*, 3> panels{};  // the tabs' pages, by index
    KeyGeneratorPanel* key_generator = nullptr;
    FilePanel* encrypt = nullptr;
    FilePanel* decrypt = nullptr;
    LayoutScale scale;  // of the window's font against the reference font

    QAction* exit_item = nullptr;
    QAction* about_item = nullptr;
    StatusLine* status_text = nullptr;  // written and read through ShowStatus and CurrentStatus
    // Shown in the status bar during an encryption or decryption; Esc presses the Cancel button.
    QProgressBar* progress_bar = nullptr;
    QPushButton* cancel_button = nullptr;
    QPointer<QWidget> focus_before_job;  // given the focus back when the job has ended

    FilePanel* FilePanelOf(Direction direction) const {
        return direction == Direction::kEncrypt ? encrypt : decrypt;
    }
};

// Builds and shows the window, centred on the screen, in its start-up state, laid out for the
// application's font.
MainWindowState BuildMainWindow();

// Selects the tab of `index`, so its panel is the only one shown.
void ShowPanel(MainWindowState& state, int index);

// The window while a job runs: the panels disabled (greyed) and, with `progress`, the progress
// bar at 0 and the Cancel button in the status bar. The menus stay, so that Exit can be asked for.
void ShowJobRunning(MainWindowState& state, bool progress);
// Sets the progress bar to `percent` (0 to 100).
void ShowProgress(MainWindowState& state, int percent);
// The window as before the job.
void ShowJobEnded(MainWindowState& state);

// Replaces the status line's text; it stays until the next call. A `path` within the text is what
// is shortened, in its middle, when the text does not fit (status_line.h).
void ShowStatus(MainWindowState& state, const QString& text, const QString& path = {});
// The status line's whole text, as last given to ShowStatus.
const QString& CurrentStatus(const MainWindowState& state);

}  // namespace quillock
