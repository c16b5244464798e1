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
#include <QMoveEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>

#include "anchoring.h"
#include "common/ciphers.h"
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

void SetCustomControlsShown(MainWindowState& state, bool shown) {
    const std::array<QWidget*, 4> controls{state.key_label, state.key_field, state.iv_label,
                                           state.iv_field};
    for (QWidget* control : controls) {
        control->setVisible(shown);
    }
}

// Creates the controls of one panel at their places for the reference font, scaled.
class PanelBuilder {
  public:
    PanelBuilder(QWidget* panel, LayoutScale scale) : panel_(panel), scale_(scale) {}

    template <typename Control>
    Control* Place(Control* control, QRect geometry, Edges edges) const {
        scale_.Place(control, geometry);
        SetAnchoring(control, edges);
        control->show();
        return control;
    }

    QLabel* Label(QLatin1String text, QRect geometry) const {
        auto* label = new QLabel(text, panel_);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return Place(label, geometry, kTopLeft);
    }

    // A text field named by `label`.
    QLineEdit* Field(QRect geometry, QLabel* label) const {
        return Named(Place(new QLineEdit(panel_), geometry, kStretchAcross), label);
    }

    QPushButton* Button(QLatin1String text, QRect geometry, Edges edges) const {
        auto* button = new QPushButton(text, panel_);
        button->setAutoDefault(false);
        button->setDefault(false);
        return Place(button, geometry, edges);
    }

    QRadioButton* Radio(QLatin1String text, QRect geometry) const {
        return Place(new QRadioButton(text, panel_), geometry, kStretchAcross);
    }

    QListWidget* List(QRect geometry, QLabel* label) const {
        return Named(Place(new QListWidget(panel_), geometry, kStretchAcross), label);
    }

  private:
    // Ties a label to the control it names, for keyboard users and screen readers (not every
    // control takes its accessible name from its label).
    template <typename Control>
    static Control* Named(Control* control, QLabel* label) {
        label->setBuddy(control);
        control->setAccessibleName(label->text());
        return control;
    }

    QWidget* panel_;
    LayoutScale scale_;
};

// The custom-mode controls are created before the Generate button, so that Tab walks the controls
// from top to bottom in both layouts (hidden ones are passed over).
void BuildKeyGeneratorPanel(MainWindowState& state) {
    const PanelBuilder build(state.panels[kKeyGeneratorPanel], state.scale);
    QLabel* cipher_label = build.Label(texts::kSelectCipherLabel, {4, 4, 300, 20});
    state.cipher_list = build.List({4, 24, 200, 100}, cipher_label);
    state.cipher_list->setSelectionMode(QAbstractItemView::SingleSelection);
    state.cipher_list->setItemDelegate(new FocusFrameDelegate(state.cipher_list));
    for (const CipherFacts* cipher : WindowCiphers()) {
        auto* item = new QListWidgetItem(texts::Latin1(cipher->window_label), state.cipher_list);
        item->setToolTip(texts::Latin1(cipher->identifier));
    }
    state.cipher_list->setCurrentRow(0);
    state.random_key_button = build.Radio(texts::kRandomKey, {4, 122, 100, 24});
    state.random_key_button->setChecked(true);
    state.custom_key_button = build.Radio(texts::kCustomKey, {105, 122, 100, 24});
    state.key_label = build.Label(texts::kKeyLabel, {4, 146, 200, 20});
    state.key_field = build.Field({4, 166, 200, 24}, state.key_label);
    state.iv_label = build.Label(texts::kIvLabel, {4, 190, 200, 20});
    state.iv_field = build.Field({4, 210, 200, 24}, state.iv_label);
    SetCustomControlsShown(state, false);
    state.generate_button =
        build.Button(texts::kGenerateKeyfile, {4, kGenerateButtonRandomY, 200, 24}, kStretchAcross);
}

FilePanelControls BuildFilePanel(QWidget* panel, LayoutScale scale, Direction direction) {
    const texts::FileJobTexts job = texts::FileJobTextsOf(direction);
    const PanelBuilder build(panel, scale);
    FilePanelControls controls;
    QLabel* key_file_label = build.Label(texts::kSelectKeyFileLabel, {4, 4, 200, 20});
    controls.key_file_field = build.Field({4, 24, 200, 24}, key_file_label);
    controls.key_file_browse_button = build.Button(texts::kBrowse, {204, 24, 75, 24}, kKeepAtRight);
    QLabel* input_label = build.Label(job.input_label, {4, 50, 200, 20});
    controls.input_file_field = build.Field({4, 74, 200, 24}, input_label);
    controls.input_file_browse_button =
        build.Button(texts::kBrowse, {204, 74, 75, 24}, kKeepAtRight);
    controls.run_button = build.Button(job.run_button, {4, 100, 200, 24}, kStretchAcross);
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
    state.encrypt = BuildFilePanel(state.panels[kEncryptPanel], state.scale, Direction::kEncrypt);
    state.decrypt = BuildFilePanel(state.panels[kDecryptPanel], state.scale, Direction::kDecrypt);
    ShowPanel(state, kKeyGeneratorPanel);
    state.cipher_list->setFocus();  // the keyboard starts at the first choice to make
    return state;
}

void SwitchToCustomLayout(MainWindowState& state) {
    SetCustomControlsShown(state, true);
    MoveAnchored(state.generate_button, state.scale.Apply(QPoint(4, kGenerateButtonCustomY)));
}

void SwitchToRandomLayout(MainWindowState& state) {
    state.key_field->clear();
    state.iv_field->clear();
    SetCustomControlsShown(state, false);
    MoveAnchored(state.generate_button, state.scale.Apply(QPoint(4, kGenerateButtonRandomY)));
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
    state.status_text->SetFullText(text);
}

}  // namespace quillock
