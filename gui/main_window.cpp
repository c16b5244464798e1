#include "main_window.h"

#include <array>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>

#include "anchoring.h"
#include "common/ciphers.h"
#include "common/version.h"
#include "texts.h"

namespace quillock {
namespace {

// The client area: the part of the window between menu bar and status bar, 320 x 300 at start.
class ClientArea : public QWidget {
  public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return kClientSize; }
};

void SetCustomControlsShown(MainWindowState& state, bool shown) {
    const std::array<QWidget*, 4> controls{state.key_label, state.key_field, state.iv_label,
                                           state.iv_field};
    for (QWidget* control : controls) {
        control->setVisible(shown);
    }
}

template <typename Control>
Control* Place(Control* control, QRect geometry, Edges edges) {
    control->setGeometry(geometry);
    SetAnchoring(control, edges);
    control->show();
    return control;
}

QLabel* MakeLabel(QWidget* panel, QLatin1String text, QRect geometry) {
    auto* label = new QLabel(text, panel);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return Place(label, geometry, kTopLeft);
}

QLineEdit* MakeField(QWidget* panel, QRect geometry) {
    return Place(new QLineEdit(panel), geometry, kStretchAcross);
}

QPushButton* MakeButton(QWidget* panel, QLatin1String text, QRect geometry, Edges edges) {
    auto* button = new QPushButton(text, panel);
    button->setAutoDefault(false);
    button->setDefault(false);
    return Place(button, geometry, edges);
}

QRadioButton* MakeRadio(QWidget* panel, QLatin1String text, QRect geometry) {
    return Place(new QRadioButton(text, panel), geometry, kStretchAcross);
}

void BuildKeyGeneratorPanel(MainWindowState& state) {
    QWidget* panel = state.panels[kKeyGeneratorPanel];
    MakeLabel(panel, texts::kSelectCipherLabel, {4, 4, 300, 20});
    state.cipher_list = Place(new QListWidget(panel), {4, 24, 200, 100}, kStretchAcross);
    state.cipher_list->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const CipherFacts* cipher : WindowCiphers()) {
        auto* item = new QListWidgetItem(texts::Latin1(cipher->window_label), state.cipher_list);
        item->setToolTip(texts::Latin1(cipher->identifier));
    }
    state.cipher_list->setCurrentRow(0);
    state.random_key_button = MakeRadio(panel, texts::kRandomKey, {4, 122, 100, 24});
    state.random_key_button->setChecked(true);
    state.custom_key_button = MakeRadio(panel, texts::kCustomKey, {105, 122, 100, 24});
    state.generate_button = MakeButton(panel, texts::kGenerateKeyfile,
                                       {4, kGenerateButtonRandomY, 200, 24}, kStretchAcross);
    // The custom-mode controls, hidden until custom mode is entered.
    state.key_label = MakeLabel(panel, texts::kKeyLabel, {4, 146, 200, 20});
    state.key_field = MakeField(panel, {4, 166, 200, 24});
    state.iv_label = MakeLabel(panel, texts::kIvLabel, {4, 190, 200, 20});
    state.iv_field = MakeField(panel, {4, 210, 200, 24});
    SetCustomControlsShown(state, false);
}

FilePanelControls BuildFilePanel(QWidget* panel, Direction direction) {
    const texts::FileJobTexts job = texts::FileJobTextsOf(direction);
    FilePanelControls controls;
    MakeLabel(panel, texts::kSelectKeyFileLabel, {4, 4, 200, 20});
    controls.key_file_field = MakeField(panel, {4, 24, 200, 24});
    controls.key_file_browse_button =
        MakeButton(panel, texts::kBrowse, {204, 24, 75, 24}, kKeepAtRight);
    MakeLabel(panel, job.input_label, {4, 50, 200, 20});
    controls.input_file_field = MakeField(panel, {4, 74, 200, 24});
    controls.input_file_browse_button =
        MakeButton(panel, texts::kBrowse, {204, 74, 75, 24}, kKeepAtRight);
    controls.run_button = MakeButton(panel, job.run_button, {4, 100, 200, 24}, kStretchAcross);
    return controls;
}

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

void CentreOnScreen(QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    QRect placed = window->frameGeometry();  // the frame is known once the window is shown
    placed.moveCenter(screen->availableGeometry().center());
    window->move(placed.topLeft());
}

}  // namespace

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

    state.client_area = new ClientArea(window);
    window->setCentralWidget(state.client_area);
    // A label of our own rather than the status bar's message: a message there is wiped whenever a
    // menu item is hovered, and a status text must stay until the next one.
    state.status_text = new QLabel(window);
    window->statusBar()->addPermanentWidget(state.status_text, 1);
    BuildJobControls(state);
    BuildMenus(state);

    window->resize(window->sizeHint());
    window->show();
    CentreOnScreen(window);

    state.tab_control = new QTabWidget(state.client_area);
    state.tab_control->setGeometry(QRect({0, 0}, kClientSize));
    const std::array<std::pair<QLatin1String, QLatin1String>, 3> tabs{{
        {texts::kKeyGeneratorTab, texts::kKeyGeneratorTip},
        {texts::kEncryptTab, texts::kEncryptTip},
        {texts::kDecryptTab, texts::kDecryptTip},
    }};
    for (int i = 0; i < 3; ++i) {
        state.panels[i] = new QWidget;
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

    BuildKeyGeneratorPanel(state);
    state.encrypt = BuildFilePanel(state.panels[kEncryptPanel], Direction::kEncrypt);
    state.decrypt = BuildFilePanel(state.panels[kDecryptPanel], Direction::kDecrypt);
    ShowPanel(state, kKeyGeneratorPanel);
    return state;
}

void SwitchToCustomLayout(MainWindowState& state) {
    SetCustomControlsShown(state, true);
    MoveAnchored(state.generate_button, {4, kGenerateButtonCustomY});
}

void SwitchToRandomLayout(MainWindowState& state) {
    state.key_field->clear();
    state.iv_field->clear();
    SetCustomControlsShown(state, false);
    MoveAnchored(state.generate_button, {4, kGenerateButtonRandomY});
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

void ShowStatus(MainWindowState& state, const QString& text) {
    state.status_text->setText(text);
}

}  // namespace quillock
