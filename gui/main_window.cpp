#include "main_window.h"

#include <utility>

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>

#include "anchoring.h"
#include "texts.h"

namespace quillock {
namespace {

// The client area: the part of the window between menu bar and status bar, 320 x 300 at start.
class ClientArea : public QWidget {
  public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return kClientSize; }
};

// Removes a control from its panel at once (a deferred removal would leave two Generate buttons on
// the panel for a while) and empties the reference to it.
template <typename Control>
void RemoveControl(Control*& control) {
    std::unique_ptr<Control> removed(std::exchange(control, nullptr));
}

template <typename Control>
Control* Place(Control* control, QRect geometry, Edges edges, QSize reference) {
    control->setGeometry(geometry);
    SetAnchoring(control, edges, reference);
    control->show();
    return control;
}

QLabel* MakeLabel(QWidget* panel, QLatin1String text, QRect geometry, Edges edges,
                  QSize reference) {
    auto* label = new QLabel(text, panel);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return Place(label, geometry, edges, reference);
}

QLineEdit* MakeField(QWidget* panel, QRect geometry, QSize reference) {
    return Place(new QLineEdit(panel), geometry, kStretchAcross, reference);
}

QPushButton* MakeButton(QWidget* panel, QLatin1String text, QRect geometry, Edges edges,
                        QSize reference) {
    auto* button = new QPushButton(text, panel);
    button->setAutoDefault(false);
    button->setDefault(false);
    return Place(button, geometry, edges, reference);
}

QRadioButton* MakeRadio(QWidget* panel, QLatin1String text, QRect geometry, QSize reference) {
    return Place(new QRadioButton(text, panel), geometry, kStretchAcross, reference);
}

void ReplaceGenerateButton(MainWindowState& state, int y) {
    RemoveControl(state.generate_button);
    state.generate_button = MakeButton(state.panels[kKeyGeneratorPanel], texts::kGenerateKeyfile,
                                       {4, y, 200, 24}, kStretchAcross, state.panel_size);
    if (state.generate_button_created) {
        state.generate_button_created(state.generate_button);
    }
}

void BuildKeyGeneratorPanel(MainWindowState& state) {
    QWidget* panel = state.panels[kKeyGeneratorPanel];
    const QSize size = state.panel_size;
    MakeLabel(panel, texts::kSelectCipherLabel, {4, 4, 300, 20}, kTopLeft, size);
    state.cipher_list = Place(new QListWidget(panel), {4, 24, 200, 100}, kStretchAcross, size);
    state.cipher_list->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const auto& cipher : texts::kCipherItems) {
        auto* item = new QListWidgetItem(cipher.text, state.cipher_list);
        item->setToolTip(cipher.identifier);
    }
    state.cipher_list->setCurrentRow(0);
    state.random_key_button = MakeRadio(panel, texts::kRandomKey, {4, 122, 100, 24}, size);
    state.random_key_button->setChecked(true);
    state.custom_key_button = MakeRadio(panel, texts::kCustomKey, {105, 122, 100, 24}, size);
    state.generate_button = MakeButton(panel, texts::kGenerateKeyfile,
                                       {4, kGenerateButtonRandomY, 200, 24}, kStretchAcross, size);
}

FilePanelControls BuildFilePanel(QWidget* panel, QSize size, QLatin1String input_label,
                                 QLatin1String run_text) {
    FilePanelControls controls;
    MakeLabel(panel, texts::kSelectKeyFileLabel, {4, 4, 200, 20}, kTopLeft, size);
    controls.key_file_field = MakeField(panel, {4, 24, 200, 24}, size);
    controls.key_file_browse_button =
        MakeButton(panel, texts::kBrowse, {204, 24, 75, 24}, kKeepAtRight, size);
    MakeLabel(panel, input_label, {4, 50, 200, 20}, kTopLeft, size);
    controls.input_file_field = MakeField(panel, {4, 74, 200, 24}, size);
    controls.input_file_browse_button =
        MakeButton(panel, texts::kBrowse, {204, 74, 75, 24}, kKeepAtRight, size);
    controls.run_button = MakeButton(panel, run_text, {4, 100, 200, 24}, kStretchAcross, size);
    return controls;
}

void BuildMenus(MainWindowState& state) {
    QMenuBar* bar = state.main_window->menuBar();
    QMenu* file_menu = bar->addMenu(texts::kFileMenu);
    state.exit_item = file_menu->addAction(texts::kExitItem);
    QMenu* help_menu = bar->addMenu(texts::kHelpMenu);
    state.about_item = help_menu->addAction(texts::kAboutItem);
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
    window->setWindowTitle(texts::kAppTitle + QLatin1String(" v") + texts::kVersion);

    state.client_area = new ClientArea(window);
    window->setCentralWidget(state.client_area);
    // A label of our own rather than the status bar's message: a message there is wiped whenever a
    // menu item is hovered, and a status text must stay until the next one.
    state.status_text = new QLabel(window);
    window->statusBar()->addPermanentWidget(state.status_text, 1);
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
    state.panel_size = state.panels[kKeyGeneratorPanel]->size();
    for (QWidget* panel : state.panels) {
        panel->resize(state.panel_size);
    }
    SetAnchoring(state.tab_control, kAllEdges);

    BuildKeyGeneratorPanel(state);
    state.encrypt = BuildFilePanel(state.panels[kEncryptPanel], state.panel_size,
                                   texts::kSelectFileToBeEncrypted, texts::kEncryptFileButton);
    state.decrypt = BuildFilePanel(state.panels[kDecryptPanel], state.panel_size,
                                   texts::kSelectFileToBeDecrypted, texts::kDecryptFileButton);
    ShowPanel(state, kKeyGeneratorPanel);
    return state;
}

void SwitchToCustomLayout(MainWindowState& state) {
    QWidget* panel = state.panels[kKeyGeneratorPanel];
    const QSize size = state.panel_size;
    if (state.key_field == nullptr) {
        state.key_label = MakeLabel(panel, texts::kKeyLabel, {4, 146, 200, 20}, kTopLeft, size);
        state.key_field = MakeField(panel, {4, 166, 200, 24}, size);
        state.iv_label = MakeLabel(panel, texts::kIvLabel, {4, 190, 200, 20}, kTopLeft, size);
        state.iv_field = MakeField(panel, {4, 210, 200, 24}, size);
    }
    ReplaceGenerateButton(state, kGenerateButtonCustomY);
}

void SwitchToRandomLayout(MainWindowState& state) {
    if (state.key_field != nullptr) {
        RemoveControl(state.key_field);
        RemoveControl(state.iv_field);
        RemoveControl(state.key_label);
        RemoveControl(state.iv_label);
    }
    ReplaceGenerateButton(state, kGenerateButtonRandomY);
}

void ShowPanel(MainWindowState& state, int index) {
    state.current_panel = index;
    if (state.tab_control->currentIndex() != index) {
        state.tab_control->setCurrentIndex(index);
    }
}

void ShowStatus(MainWindowState& state, const QString& text) {
    state.status_text->setText(text);
}

}  // namespace quillock
