#include "main_window.h"

#include <array>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenuBar>
#include <QMoveEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>

#include "anchoring.h"
#include "common/version.h"
#include "status_line.h"
#include "texts.h"

namespace quillock {
namespace {

// The client area: the part of the window between menu bar and status bar, 320 x 300 at start at
// the reference font.
class ClientArea : public QWidget {
  public:
    ClientArea(QWidget* parent, QSize start_size) : QWidget(parent), start_size_(start_size) {}
    QSize sizeHint() const override { return start_size_; }

  private:
    QSize start_size_;
};

void BuildMenus(MainWindowState& state) {
    QMenuBar* bar = state.main_window->menuBar();
    QMenu* file_menu = bar->addMenu(texts::kFileMenu);
    state.exit_item = file_menu->addAction(texts::kExitItem);
    QMenu* help_menu = bar->addMenu(texts::kHelpMenu);
    state.about_item = help_menu->addAction(texts::kAboutItem);
}

// The progress bar and the Cancel button, hidden until a job shows them.
void BuildJobControls(MainWindowState& state) {
    QStatusBar* bar = state.main_window->statusBar();
    state.progress_bar = new QProgressBar(bar);
    state.progress_bar->setRange(0, 100);
    state.progress_bar->setMaximumWidth(bar->fontMetrics().horizontalAdvance(QLatin1Char('0')) *
                                        12);
    state.cancel_button = new QPushButton(texts::kCancel, bar);
    state.cancel_button->setAutoDefault(false);
    state.cancel_button->setShortcut(QKeySequence(Qt::Key_Escape));
    // The status bar makes room for them even while they are hidden: nothing moves when a job
    // starts.
    for (QWidget* control :
         {static_cast<QWidget*>(state.progress_bar), static_cast<QWidget*>(state.cancel_button)}) {
        bar->addPermanentWidget(control);
        control->hide();
    }
}

}  // namespace

void MainWindow::CentreOnScreen() {
    const QScreen* placed_on = screen() ? screen() : QGuiApplication::primaryScreen();
    if (placed_on == nullptr) {
        return;
    }
    QRect placed = frameGeometry();
    placed.moveCenter(placed_on->availableGeometry().center());
    move(placed.topLeft());
    // Until the window manager has put its frame around the window, the frame is not known.
    centre_when_framed_ = placed.size() == size();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (centre_when_framed_ && frameGeometry().size() != size()) {
        CentreOnScreen();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (close_guard_ && !close_guard_()) {
        event->ignore();
        return;
    }
    event->accept();
}

MainWindowState BuildMainWindow() {
    MainWindowState state;
    state.main_window = std::make_unique<MainWindow>();
    MainWindow* window = state.main_window.get();
    window->setWindowTitle(texts::kAppTitle + QLatin1String(" v") + texts::Latin1(kVersion));

    state.scale = LayoutScale::ForFont(window->font());
    const QSize client_size = state.scale.Apply(kClientSize);
    state.client_area = new ClientArea(window, client_size);
    window->setCentralWidget(state.client_area);
    // A line of our own rather than the status bar's message: a message there is wiped whenever a
    // menu item is hovered, and a status text must stay until the next one.
    state.status_text = new StatusLine(window);
    window->statusBar()->addPermanentWidget(state.status_text, 1);
    BuildJobControls(state);
    BuildMenus(state);

    window->resize(window->sizeHint());
    window->show();
    window->CentreOnScreen();

    state.tab_control = new QTabWidget(state.client_area);
    state.tab_control->setGeometry(QRect({0, 0}, client_size));
    const std::array<std::pair<QLatin1String, QLatin1String>, 3> tabs{{
        {texts::kKeyGeneratorTab, texts::kKeyGeneratorTip},
        {texts::kEncryptTab, texts::kEncryptTip},
        {texts::kDecryptTab, texts::kDecryptTip},
    }};
    state.key_generator = new KeyGeneratorPanel;
    state.encrypt = new FilePanel(Direction::kEncrypt);
    state.decrypt = new FilePanel(Direction::kDecrypt);
    state.panels = {state.key_generator, state.encrypt, state.decrypt};
    for (int i = 0; i < 3; ++i) {
        state.tab_control->addTab(state.panels[i], tabs[i].first);  // takes ownership
        state.tab_control->setTabToolTip(i, tabs[i].second);
    }
    state.tab_control->show();
    // The tab control gives each panel the page area below the tab strip; the panels follow it.
    const QSize panel_size = state.panels[kKeyGeneratorPanel]->size();
    for (QWidget* panel : state.panels) {
        panel->resize(panel_size);
    }
    SetAnchoring(state.tab_control, kAllEdges);

    state.key_generator->Build(state.scale);
    state.encrypt->Build(state.scale);
    state.decrypt->Build(state.scale);
    ShowPanel(state, kKeyGeneratorPanel);
    state.key_generator->cipher_list()
        ->setFocus();  // the keyboard starts at the first choice to make
    return state;
}

void ShowPanel(MainWindowState& state, int index) {
    state.tab_control->setCurrentIndex(index);
}

void ShowJobRunning(MainWindowState& state, bool progress) {
    state.focus_before_job = QApplication::focusWidget();
    state.client_area->setEnabled(false);
    state.progress_bar->setValue(0);
    state.progress_bar->setVisible(progress);
    state.cancel_button->setVisible(progress);
}

void ShowProgress(MainWindowState& state, int percent) {
    state.progress_bar->setValue(percent);
}

void ShowJobEnded(MainWindowState& state) {
    state.progress_bar->hide();
    state.cancel_button->hide();
    state.client_area->setEnabled(true);
    if (state.focus_before_job && state.focus_before_job->isVisible()) {
        state.focus_before_job->setFocus();
    }
    state.focus_before_job = nullptr;
}

void ShowStatus(MainWindowState& state, const QString& text, const QString& path) {
    state.status_text->SetFullText(text, path);
}

const QString& CurrentStatus(const MainWindowState& state) {
    return state.status_text->FullText();
}

}  // namespace quillock
