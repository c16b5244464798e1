// The main window as built at start-up, its anchoring and the Key Generator panel's layouts.
#include <cstdlib>
#include <functional>
#include <map>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include "desktop.h"
#include "harness.h"
#include "main_window.h"
#include "status_line.h"

using quillock::MainWindowState;
using quillock::test::VersionText;

namespace {

// A control of the window by the name of its reference, or by its text for the labels that have no
// reference ("label:<panel>:<text>").
QWidget* Control(MainWindowState& s, const QString& name) {
    // Built once, on the first call, and shared by later ones. The entries are functions of the
    // state passed in, not stored widget pointers: init() builds a new window for each test, so a
    // stored pointer would refer to the window of an earlier test.
    static const std::map<QString, std::function<QWidget*(MainWindowState&)>> named{
        {"cipher list", [](MainWindowState& m) { return m.key_generator->cipher_list(); }},
        {"Random key button",
         [](MainWindowState& m) { return m.key_generator->random_key_button(); }},
        {"Custom key button",
         [](MainWindowState& m) { return m.key_generator->custom_key_button(); }},
        {"Generate button", [](MainWindowState& m) { return m.key_generator->generate_button(); }},
        {"Key field", [](MainWindowState& m) { return m.key_generator->key_field(); }},
        {"IV field", [](MainWindowState& m) { return m.key_generator->iv_field(); }},
        {"enc key file field", [](MainWindowState& m) { return m.encrypt->key_file_field(); }},
        {"enc key file Browse",
         [](MainWindowState& m) { return m.encrypt->key_file_browse_button(); }},
        {"enc input file field", [](MainWindowState& m) { return m.encrypt->input_file_field(); }},
        {"enc input file Browse",
         [](MainWindowState& m) { return m.encrypt->input_file_browse_button(); }},
        {"Encrypt button", [](MainWindowState& m) { return m.encrypt->run_button(); }},
        {"dec key file field", [](MainWindowState& m) { return m.decrypt->key_file_field(); }},
        {"dec key file Browse",
         [](MainWindowState& m) { return m.decrypt->key_file_browse_button(); }},
        {"dec input file field", [](MainWindowState& m) { return m.decrypt->input_file_field(); }},
        {"dec input file Browse",
         [](MainWindowState& m) { return m.decrypt->input_file_browse_button(); }},
        {"Decrypt button", [](MainWindowState& m) { return m.decrypt->run_button(); }},
    };
    // Label references carry their own panel number because the same text can stand on two panels.
    // For "label:1:Select key file", section 1 gives panel 1 and everything from section 2 on
    // gives "Select key file"; a colon inside the text would therefore stay part of it. The panel
    // number indexes the panels directly, so it must be one of 0, 1 or 2.
    if (name.startsWith(QLatin1String("label:"))) {
        const int panel = name.section(u':', 1, 1).toInt();
        const QString text = name.section(u':', 2);
        QWidget* found = nullptr;
        for (QLabel* label : s.panels[panel]->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            if (label->text() == text) {
                // Two labels with the same text on one panel give null instead of the first one
                // found, so a test that checks the result for null fails there and does not
                // examine an arbitrary label.
                if (found != nullptr) {
                    return nullptr;  // ambiguous
                }
                found = label;
            }
        }
        return found;
    }
    // A misspelt name gives null, because find() does not insert; callers have to check the result
    // or use names already known to be in the map.
    const auto it = named.find(name);
    return it == named.end() ? nullptr : it->second(s);
}

// Radio buttons and push buttons are both handled through QAbstractButton. A widget of another
// kind, such as the cipher list, yields a null string, which compares equal to the empty text
// given for it in the table of controls.
QString TextOf(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) {
        return label->text();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        return button->text();
    }
    if (auto* field = qobject_cast<QLineEdit*>(w)) {
        return field->text();
    }
    return {};
}

// Shown controls only: the custom-mode controls wait hidden on the Key Generator panel.
int ShownControls(QWidget* panel) {
    int shown = 0;
    for (QWidget* control : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // isHidden() reports only whether the control itself was hidden. isVisible() would also
        // depend on its ancestors and give 0 for each control on a tab that is not selected, so
        // the counts for the Encrypt and Decrypt panels could not be taken at start-up.
        shown += control->isHidden() ? 0 : 1;
    }
    return shown;
}

}  // namespace

// Qt Test runs init() and cleanup() around each test function, and around each row of a
// data-driven one, so each test starts from a freshly built window and may resize it, type into it
// or change its layout without affecting the next. A slot ending in _data supplies the rows for
// the slot of the same name. QCOMPARE and QVERIFY return from the current function on failure, so
// earlier checks guard the lines after them.
class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // The window's own geometry holds at the reference font, which the Linux desktop gives
    // without asking but the Windows offscreen platform does not (its default is larger); other
    // fonts are the layout test's.
    void initTestCase() { QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9)); }
    void init() { state_ = quillock::BuildMainWindow(); }
    // Assigning an empty state leaves no pointer from the finished test behind in state_.
    void cleanup() { state_ = {}; }

    void windowAtStartUp();
    void tabsAtStartUp();
    void cipherListAtStartUp();
    void controlsAtStartUp_data();
    void controlsAtStartUp();
    void panelsHoldOnlyTheirControls();
    void anchoringAfterResize_data();
    void anchoringAfterResize();
    void customControlsEnteredAfterResizeLineUp();
    void customLayoutTwiceKeepsOneSetOfFields();
    void layoutSwitchesMoveTheOneGenerateButton();
    void typedKeySurvivesTabsButNotTheRandomLayout();
    void showPanelShowsOnlyThatPanel_data();
    void showPanelShowsOnlyThatPanel();
    void statusTextStaysUntilTheNextOne();
    void longStatusKeepsWholeWords_data();
    void longStatusKeepsWholeWords();
    void labelsNameTheirFields_data();
    void labelsNameTheirFields();
    void focusIsVisibleOnTheCipherList();
    void desktopIdentity();

  private:
    // Filled only between init() and cleanup(); initTestCase() runs before the first window exists
    // and must not use it.
    MainWindowState state_;
};

void MainWindowTest::windowAtStartUp() {
    QMainWindow* window = state_.main_window.get();
    QCOMPARE(window->windowTitle(), QStringLiteral("quillock_gui v") + VersionText());
    QVERIFY(window->isVisible());
    QCOMPARE(state_.client_area->size(), QSize(320, 300));
    QCOMPARE(state_.tab_control->geometry(), QRect(0, 0, 320, 300));
    // QWIDGETSIZE_MAX is Qt's value for no limit, so this checks that the user may enlarge the
    // window, which the anchoring tests depend on.
    QCOMPARE(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    // The available geometry leaves out space reserved by the desktop, such as a task bar, so this
    // centre can differ from that of the whole screen.
    const QPoint centre = window->screen()->availableGeometry().center();
    // The distance is the horizontal and vertical offsets added together. One pixel off in both
    // directions gives 2 and passes; three pixels off in one direction fails. The slack absorbs
    // rounding, since the centre of an even-sized rectangle falls between two pixels.
    QVERIFY2((window->frameGeometry().center() - centre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("window centre %1,%2; screen centre %3,%4")
                            .arg(window->frameGeometry().center().x())
                            .arg(window->frameGeometry().center().y())
                            .arg(centre.x())
                            .arg(centre.y())));
    QVERIFY(state_.status_text->FullText().isEmpty());
    QVERIFY(state_.status_text->isVisible());

    const QList<QAction*> menus = window->menuBar()->actions();
    QCOMPARE(menus.size(), 2);
    QCOMPARE(menus[0]->text(), QStringLiteral("&File"));
    QCOMPARE(menus[1]->text(), QStringLiteral("&Help"));
    // Comparing whole lists of action pointers checks two things at once: the menu holds the very
    // action kept in the state, and nothing else. A separator is an action too, so adding one
    // would fail here.
    QCOMPARE(menus[0]->menu()->actions(), QList<QAction*>{state_.exit_item});
    QCOMPARE(menus[1]->menu()->actions(), QList<QAction*>{state_.about_item});
    QCOMPARE(state_.exit_item->text(), QStringLiteral("E&xit"));
    QCOMPARE(state_.about_item->text(), QStringLiteral("&About"));
    // The ampersand in the texts marks a mnemonic, which is separate from a shortcut; an item can
    // have the first and still pass this check.
    QVERIFY(state_.exit_item->shortcut().isEmpty());
    QVERIFY(state_.about_item->shortcut().isEmpty());
}

void MainWindowTest::tabsAtStartUp() {
    QTabWidget* tabs = state_.tab_control;
    QCOMPARE(tabs->count(), 3);
    const QStringList texts{"Key Generator", "Encrypt", "Decrypt"};
    const QStringList tips{"Generate encryption keys", "Encrypt files", "Decrypt files"};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(tabs->tabText(i), texts[i]);
        QCOMPARE(tabs->tabToolTip(i), tips[i]);
        // The tab index and the index into the panels array must agree, because other tests use
        // one number for both, as when anchoringAfterResize() selects a tab by its panel number.
        QCOMPARE(tabs->widget(i), state_.panels[i]);
    }
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(state_.panels[0]->isVisible());
    QVERIFY(!state_.panels[1]->isVisible());
    QVERIFY(!state_.panels[2]->isVisible());
}

void MainWindowTest::cipherListAtStartUp() {
    const std::vector<std::pair<QString, QString>> items{
        {"AES (256 bit)", "aes"},
        {"Blowfish (448 bit)", "blowfish"},
        {"CAST5 (128 bit)", "cast5"},
        {"DES (56 bit)", "des"},
        {"RC2 (128 bit)", "rc2"},
        {"RC4 (2048 bit)", "rc4"},
        {"AES-GCM (256 bit, sealed)", "aesgcm"},
        {"ChaCha20 (256 bit, sealed)", "chacha20"},
    };
    QListWidget* list = state_.key_generator->cipher_list();
    // Checked before the loop because the loop runs to the list's own count and indexes the
    // expected items with it; a longer list would otherwise read past their end.
    QCOMPARE(list->count(), static_cast<int>(items.size()));
    for (int i = 0; i < list->count(); ++i) {
        QCOMPARE(list->item(i)->text(), items[static_cast<std::size_t>(i)].first);
        QCOMPARE(list->item(i)->toolTip(), items[static_cast<std::size_t>(i)].second);
    }
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    // Qt keeps the current row and the selection separately, so a list can have a current row with
    // nothing selected. Both are checked, here and in the next line.
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(list->selectedItems(), QList<QListWidgetItem*>{list->item(0)});
}

// name, panel, kind, text, geometry, anchoring (left right top bottom) and the initial state.
void MainWindowTest::controlsAtStartUp_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("panel");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("geometry");
    // Four places for left, right, top and bottom, with A for an anchored side and a dash for a
    // free one. "A-A-" keeps its place and size, "AAA-" stretches with the width, and "-AA-" moves
    // with the right edge. No row is anchored at the bottom. Only anchoringAfterResize() fetches
    // this column.
    QTest::addColumn<QString>("anchoring");
    QTest::addColumn<QString>("state");  // "checked", "unchecked" or ""

    QTest::newRow("cipher label") << "label:0:Select encryption algorithm (cipher)" << 0 << "QLabel"
                                  << "Select encryption algorithm (cipher)" << QRect(4, 4, 300, 20)
                                  << "A-A-"
                                  << "";
    QTest::newRow("cipher list") << "cipher list" << 0 << "QListWidget"
                                 << "" << QRect(4, 24, 200, 100) << "AAA-"
                                 << "";
    QTest::newRow("Random key") << "Random key button" << 0 << "QRadioButton"
                                << "Random key" << QRect(4, 122, 100, 24) << "AAA-"
                                << "checked";
    QTest::newRow("Custom key") << "Custom key button" << 0 << "QRadioButton"
                                << "Custom key" << QRect(105, 122, 100, 24) << "AAA-"
                                << "unchecked";
    QTest::newRow("Generate") << "Generate button" << 0 << "QPushButton"
                              << "Generate Keyfile..." << QRect(4, 146, 200, 24) << "AAA-"
                              << "";
    // The Encrypt and Decrypt panels share one layout, so seven rows are written once and produced
    // for both; only the prefix, panel number and some of the texts differ. The prefix also starts
    // the names Control() looks up, as in "enc key file field". A new control on these panels
    // needs a row here and a higher count in panelsHoldOnlyTheirControls().
    for (const auto& [prefix, panel, input_label, run_name, run_text] :
         {std::tuple{"enc", 1, "Select file to be encrypted", "Encrypt button", "Encrypt file..."},
          std::tuple{"dec", 2, "Select file to be decrypted", "Decrypt button",
                     "Decrypt file..."}}) {
        const QString p = QString::fromLatin1(prefix);
        const QString label = QStringLiteral("label:%1:").arg(panel);
        QTest::addRow("%s key label", prefix) << label + "Select key file" << panel << "QLabel"
                                              << "Select key file" << QRect(4, 4, 200, 20) << "A-A-"
                                              << "";
        QTest::addRow("%s key field", prefix) << p + " key file field" << panel << "QLineEdit"
                                              << "" << QRect(4, 24, 200, 24) << "AAA-"
                                              << "";
        // The button begins where the field ends, at 4 + 200 = 204. Their different anchoring
        // keeps them touching: in a window 100 wider the field is 300 wide and ends at 304, which
        // is where the button has moved to.
        QTest::addRow("%s key Browse", prefix) << p + " key file Browse" << panel << "QPushButton"
                                               << "Browse..." << QRect(204, 24, 75, 24) << "-AA-"
                                               << "";
        QTest::addRow("%s input label", prefix) << label + input_label << panel << "QLabel"
                                                << input_label << QRect(4, 50, 200, 20) << "A-A-"
                                                << "";
        QTest::addRow("%s input field", prefix) << p + " input file field" << panel << "QLineEdit"
                                                << "" << QRect(4, 74, 200, 24) << "AAA-"
                                                << "";
        QTest::addRow("%s input Browse", prefix)
            << p + " input file Browse" << panel << "QPushButton"
            << "Browse..." << QRect(204, 74, 75, 24) << "-AA-"
            << "";
        QTest::addRow("%s run button", prefix)
            << QString::fromLatin1(run_name) << panel << "QPushButton" << run_text
            << QRect(4, 100, 200, 24) << "AAA-"
            << "";
    }
}

void MainWindowTest::controlsAtStartUp() {
    QFETCH(QString, name);
    QFETCH(int, panel);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QRect, geometry);
    QFETCH(QString, state);
    QWidget* control = Control(state_, name);
    QVERIFY2(control != nullptr, qPrintable(name));
    // The expected geometry is relative to the parent, so it means something only if that parent
    // is the panel itself.
    QCOMPARE(control->parentWidget(), state_.panels[panel]);
    // className() gives the exact class, so a subclass with its own Q_OBJECT would fail here even
    // though the qobject_casts below would accept it.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    QCOMPARE(TextOf(control), text);
    QCOMPARE(control->geometry(), geometry);
    // Not isVisible(), which would be false for rows on the two panels whose tabs are not selected
    // at start-up.
    QVERIFY(!control->isHidden());
    QVERIFY(control->toolTip().isEmpty());
    // Only the radio button rows give a state; for push buttons the column is empty and the check
    // is skipped.
    if (auto* button = qobject_cast<QAbstractButton*>(control); button && !state.isEmpty()) {
        QCOMPARE(button->isChecked(), state == QLatin1String("checked"));
    }
    if (auto* push = qobject_cast<QPushButton*>(control)) {
        QVERIFY(!push->isDefault());
        QVERIFY(!push->autoDefault());
    }
    if (auto* field = qobject_cast<QLineEdit*>(control)) {
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
    }
    if (auto* label = qobject_cast<QLabel*>(control)) {
        // The alignment is a set of flags, so only the left bit is tested and the vertical
        // alignment is free.
        QVERIFY(label->alignment() & Qt::AlignLeft);
        QCOMPARE(label->frameShape(), QFrame::NoFrame);
    }
}

void MainWindowTest::panelsHoldOnlyTheirControls() {
    // Panel 0 shows its label, the list, two radio buttons and Generate. The other two show two
    // labels, two fields, two Browse buttons and a run button each. Together with the table of
    // controls this catches an additional control that no row describes.
    const std::array<int, 3> counts{5, 7, 7};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(ShownControls(state_.panels[i]), counts[static_cast<std::size_t>(i)]);
    }
    // These four exist from the start and are only hidden, which is why they are missing from the
    // count of 5 above and bring it to 9 in the custom layout.
    for (QWidget* custom : std::initializer_list<QWidget*>{
             state_.key_generator->key_label(), state_.key_generator->key_field(),
             state_.key_generator->iv_label(), state_.key_generator->iv_field()}) {
        QCOMPARE(custom->parentWidget(), state_.panels[0]);
        QVERIFY(custom->isHidden());
    }
}

void MainWindowTest::anchoringAfterResize_data() {
    controlsAtStartUp_data();
}

// Wider by 100 and higher by 80: stretched controls grow by 100, right-anchored ones move by 100,
// the rest keep their place; nothing on a panel moves or grows vertically.
void MainWindowTest::anchoringAfterResize() {
    QFETCH(QString, name);
    QFETCH(int, panel);
    QFETCH(QRect, geometry);
    QFETCH(QString, anchoring);
    constexpr int kWider = 100;
    constexpr int kHigher = 80;
    const QSize panel_size = state_.panels[panel]->size();
    QWidget* window = state_.main_window.get();
    window->resize(window->size() + QSize(kWider, kHigher));
    // A window system may carry out a resize later, so the size is polled until it arrives instead
    // of being read once.
    QTRY_COMPARE(state_.client_area->size(), QSize(320 + kWider, 300 + kHigher));
    QCOMPARE(state_.tab_control->geometry(), QRect(0, 0, 320 + kWider, 300 + kHigher));
    // A tab page gets its new size when it is the current one, so the panel has to be selected
    // before its size and its controls are measured.
    state_.tab_control->setCurrentIndex(panel);
    QTRY_COMPARE(state_.panels[panel]->size(), panel_size + QSize(kWider, kHigher));

    // From the start-up geometry, the cipher list at 4,24 goes from 200 to 300 wide, a Browse
    // button goes from x 204 to x 304 at the same width, and a label matches neither branch and
    // stays as it was.
    QRect expected = geometry;
    if (anchoring == QLatin1String("AAA-")) {
        expected.setWidth(geometry.width() + kWider);
    } else if (anchoring == QLatin1String("-AA-")) {
        expected.translate(kWider, 0);
    }
    QCOMPARE(Control(state_, name)->geometry(), expected);
}

// Entered after a resize, the custom-mode controls and the moved Generate button are as wide as
// the controls above them.
void MainWindowTest::customControlsEnteredAfterResizeLineUp() {
    QWidget* window = state_.main_window.get();
    window->resize(window->size() + QSize(60, 0));
    QTRY_COMPARE(state_.key_generator->cipher_list()->width(), 260);
    // The custom controls were hidden while the window grew, so they have to take up the
    // additional 60 when they are shown: 200 + 60 = 260. The Key label is not stretched and stays
    // at 200.
    state_.key_generator->SwitchToCustomLayout();
    QCOMPARE(state_.key_generator->key_field()->geometry(), QRect(4, 166, 260, 24));
    QCOMPARE(state_.key_generator->iv_field()->geometry(), QRect(4, 210, 260, 24));
    QCOMPARE(state_.key_generator->key_label()->geometry(), QRect(4, 146, 200, 20));
    QCOMPARE(state_.key_generator->generate_button()->geometry(), QRect(4, 246, 260, 24));
    // Shrinking again with the custom controls on show checks the other case, where they follow a
    // resize as it happens and return to 200.
    window->resize(window->size() - QSize(60, 0));
    QTRY_COMPARE(state_.key_generator->cipher_list()->width(), 200);
    QCOMPARE(state_.key_generator->key_field()->geometry(), QRect(4, 166, 200, 24));
    QCOMPARE(state_.key_generator->generate_button()->geometry(), QRect(4, 246, 200, 24));
}

void MainWindowTest::customLayoutTwiceKeepsOneSetOfFields() {
    state_.key_generator->SwitchToCustomLayout();
    // A QPointer becomes null when its object is deleted. If the second switch replaced the field,
    // the comparison below would fail even if the new field happened to get the old one's address,
    // which a plain pointer could not tell apart.
    QPointer<QLineEdit> first_key = state_.key_generator->key_field();
    state_.key_generator->SwitchToCustomLayout();
    QWidget* panel = state_.panels[0];
    // findChildren() searches hidden children too, so leftovers of the first switch would be
    // counted even if they were out of sight. The three labels are the cipher label, Key and IV.
    QCOMPARE(panel->findChildren<QLineEdit*>().size(), 2);
    QCOMPARE(panel->findChildren<QPushButton*>().size(), 1);
    QCOMPARE(panel->findChildren<QLabel*>().size(), 3);
    QCOMPARE(state_.key_generator->key_field(), first_key.data());
    QCOMPARE(panel->findChildren<QPushButton*>().front(), state_.key_generator->generate_button());
    QCOMPARE(state_.key_generator->generate_button()->geometry(), QRect(4, 246, 200, 24));
    QCOMPARE(state_.key_generator->generate_button()->text(),
             QStringLiteral("Generate Keyfile..."));
    QVERIFY(!state_.key_generator->generate_button()->isHidden());

    const std::vector<std::tuple<QWidget*, QString, QRect>> custom{
        {state_.key_generator->key_label(), "Key", QRect(4, 146, 200, 20)},
        {state_.key_generator->key_field(), "", QRect(4, 166, 200, 24)},
        {state_.key_generator->iv_label(), "IV", QRect(4, 190, 200, 20)},
        {state_.key_generator->iv_field(), "", QRect(4, 210, 200, 24)},
    };
    for (const auto& [control, text, geometry] : custom) {
        QCOMPARE(control->parentWidget(), panel);
        QCOMPARE(TextOf(control), text);
        QCOMPARE(control->geometry(), geometry);
        QVERIFY(control->isVisible());
    }
}

void MainWindowTest::layoutSwitchesMoveTheOneGenerateButton() {
    QPushButton* const button = state_.key_generator->generate_button();
    QWidget* panel = state_.panels[0];
    // The first step asks for the random layout while it is already in place, which must change
    // nothing; the rest go back and forth twice, so a control added or lost on each switch would
    // show up in the counts.
    for (const bool custom : {false, true, false, true, false}) {
        if (custom) {
            state_.key_generator->SwitchToCustomLayout();
        } else {
            state_.key_generator->SwitchToRandomLayout();
        }
        QCOMPARE(state_.key_generator->generate_button(), button);
        QCOMPARE(panel->findChildren<QPushButton*>(), QList<QPushButton*>{button});
        // The custom fields take the button's place at y 146. The IV field ends at 210 + 24 = 234,
        // and the button goes below it at 246.
        QCOMPARE(button->geometry(), QRect(4, custom ? 246 : 146, 200, 24));
        QVERIFY(button->isVisible());
        QCOMPARE(ShownControls(panel), custom ? 9 : 5);
    }
}

void MainWindowTest::typedKeySurvivesTabsButNotTheRandomLayout() {
    state_.key_generator->SwitchToCustomLayout();
    QTest::keyClicks(state_.key_generator->key_field(), QStringLiteral("secret key"));
    QTest::keyClicks(state_.key_generator->iv_field(), QStringLiteral("iv text"));
    state_.encrypt->key_file_field()->setText(QStringLiteral("/k.key"));
    // Visits both other tabs and ends on the first, so the fields have been hidden and shown again
    // by the tab control before they are read.
    for (int tab : {1, 2, 0}) {
        state_.tab_control->setCurrentIndex(tab);
    }
    QCOMPARE(state_.key_generator->key_field()->text(), QStringLiteral("secret key"));
    QCOMPARE(state_.key_generator->iv_field()->text(), QStringLiteral("iv text"));
    QCOMPARE(state_.encrypt->key_file_field()->text(), QStringLiteral("/k.key"));

    state_.key_generator->SwitchToRandomLayout();
    QVERIFY(state_.key_generator->key_field()->isHidden());
    QVERIFY(state_.key_generator->iv_field()->isHidden());
    QVERIFY(state_.key_generator->key_field()->text().isEmpty());
    QVERIFY(state_.key_generator->iv_field()->text().isEmpty());
    QCOMPARE(state_.key_generator->generate_button()->geometry().y(), 146);

    // Switching back shows that the texts were really cleared, and that entering the custom layout
    // does not restore them.
    state_.key_generator->SwitchToCustomLayout();
    QVERIFY(state_.key_generator->key_field()->text().isEmpty());
    QVERIFY(state_.key_generator->iv_field()->text().isEmpty());
}

void MainWindowTest::showPanelShowsOnlyThatPanel_data() {
    QTest::addColumn<int>("index");
    QTest::newRow("Encrypt") << 1;
    QTest::newRow("Decrypt") << 2;
    QTest::newRow("back to Key Generator") << 0;
}

void MainWindowTest::showPanelShowsOnlyThatPanel() {
    QFETCH(int, index);
    // Starting from panel 2 gives the row for index 0 something to do, since a new window already
    // shows panel 0. In the row for index 2 the second call asks for the panel already shown,
    // which must stay.
    quillock::ShowPanel(state_, 2);
    quillock::ShowPanel(state_, index);
    QCOMPARE(state_.tab_control->currentIndex(), index);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(state_.panels[i]->isVisible(), i == index);
    }
}

void MainWindowTest::statusTextStaysUntilTheNextOne() {
    quillock::ShowStatus(state_, QStringLiteral("first"));
    // What the status bar does when a menu item is hovered must not wipe the text.
    state_.main_window->statusBar()->showMessage(QString());
    state_.main_window->statusBar()->clearMessage();
    QCOMPARE(state_.status_text->FullText(), QStringLiteral("first"));
    QVERIFY(state_.status_text->isVisible());
    quillock::ShowStatus(state_, QStringLiteral("second"));
    QCOMPARE(state_.status_text->FullText(), QStringLiteral("second"));
}

void MainWindowTest::longStatusKeepsWholeWords_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("path");    // the part that may be shortened; or none
    QTest::addColumn<bool>("shortened");  // at the narrowest
    const QString path = QStringLiteral(
        "/home/someone/Documents/projects/quarterly reports/2026/draft versions/report.pdf.enc");
    QTest::newRow("short") << "Keyfile error" << QString() << false;
    QTest::newRow("long message: cut after a word")
        << "Please select valid keyfile and file to be encrypted... and a little more to say"
        << QString() << true;
    QTest::newRow("long path: folders left out of its middle")
        << "Encrypted file saved as " + path << path << true;
    // Here the path stands in the middle of the text, so the checks in the loop for a path at the
    // end do not apply; this row relies on the whole-word and width checks.
    QTest::newRow("a list after the folder")
        << "11 of 12 files encrypted into /home/someone/out; failed: report.pdf (Keyfile error), "
           "b.txt (Keyfile error)"
        << QStringLiteral("/home/someone/out") << true;
}

// What is shown never cuts a word of the message; the path is shortened first; tooltip,
// accessible name and description hold all.
void MainWindowTest::longStatusKeepsWholeWords() {
    QFETCH(QString, text);
    QFETCH(QString, path);
    QFETCH(bool, shortened);
    const int window_width = state_.main_window->width();
    quillock::ShowStatus(state_, text, path);
    // The label's own text() is what is drawn and may be shortened; FullText() keeps the complete
    // message. The loop below therefore reads text().
    QLabel* line = state_.status_text;
    QCOMPARE(state_.status_text->FullText(), text);
    QCOMPARE(line->toolTip(), text);
    QCOMPARE(line->accessibleName(), text);
    QCOMPARE(line->accessibleDescription(), text);
    QCOMPARE(state_.main_window->width(), window_width);  // a long text does not widen the window
    // From wide to narrow: at every width, whole words, and within the line.
    QString widest;
    // Steps of 7 try many widths without trying each one. With a window 320 wide the loop starts
    // at 920 and ends at 122, the last step not below 120.
    for (int width = window_width + 600; width >= 120; width -= 7) {
        state_.main_window->resize(width, state_.main_window->height());
        // Lets the layout pass the new width on to the status line before its text is read;
        // otherwise the text could still belong to the previous width.
        QApplication::processEvents();
        const QString shown = line->text();
        QVERIFY(line->fontMetrics().horizontalAdvance(shown) <= line->contentsRect().width());
        QVERIFY2(quillock::test::ShownWithWholeWords(text, path, shown), qPrintable(shown));
        // The loop starts at its widest, so the first text is the one with the most room, and it
        // is compared with the full message after the loop.
        if (widest.isEmpty()) {
            widest = shown;
        }
        // With room for the message, only the path is shortened, by whole folder names.
        const QString message = text.left(text.size() - path.size());
        // Applies only when the path ends the text, something was left out, and the message fits
        // together with the shortest form expected here: "/home/", an ellipsis, a slash and the
        // file name "report.pdf.enc". In a narrower line the message itself may be cut, and only
        // the general checks above hold.
        if (!path.isEmpty() && text.endsWith(path) && shown != text &&
            line->fontMetrics().horizontalAdvance(message + QStringLiteral("/home/\u2026/") +
                                                  path.section(u'/', -1)) <=
                line->contentsRect().width()) {
            QVERIFY2(shown.startsWith(message + QStringLiteral("/home/")), qPrintable(shown));
            QVERIFY2(shown.contains(QStringLiteral("/\u2026/")), qPrintable(shown));
            QVERIFY2(shown.endsWith(QStringLiteral("/report.pdf.enc")), qPrintable(shown));
        }
    }
    QCOMPARE(widest, text);
    // After the loop the label still has its narrowest width, the one the shortened column speaks
    // of.
    QCOMPARE(line->text() != text, shortened);
}

void MainWindowTest::labelsNameTheirFields_data() {
    QTest::addColumn<QString>("label");  // "label:<panel>:<text>"
    QTest::addColumn<QString>("field");
    const std::vector<std::pair<const char*, const char*>> pairs{
        {"label:0:Select encryption algorithm (cipher)", "cipher list"},
        {"label:0:Key", "Key field"},
        {"label:0:IV", "IV field"},
        {"label:1:Select key file", "enc key file field"},
        {"label:1:Select file to be encrypted", "enc input file field"},
        {"label:2:Select key file", "dec key file field"},
        {"label:2:Select file to be decrypted", "dec input file field"},
    };
    for (const auto& [label, field] : pairs) {
        QTest::newRow(field) << QString::fromLatin1(label) << QString::fromLatin1(field);
    }
}

// A screen reader announces each field by its label.
void MainWindowTest::labelsNameTheirFields() {
    QFETCH(QString, label);
    QFETCH(QString, field);
    // The Key and IV labels and fields are shown only in the custom layout, so it is entered for
    // each row, including those about other panels.
    state_.key_generator->SwitchToCustomLayout();
    auto* label_control = qobject_cast<QLabel*>(Control(state_, label));
    QWidget* field_control = Control(state_, field);
    QVERIFY(label_control != nullptr && field_control != nullptr);
    // The buddy is the link Qt uses to name a field after its label: a widget without an
    // accessible name of its own reports its buddy label's text. The last check confirms that this
    // name really reaches the accessibility interface.
    QCOMPARE(label_control->buddy(), field_control);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field_control);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->text(QAccessible::Name), label_control->text());
}

// With the focus, the current item gets a frame that stands out from the selection's colour; a
// mere change of shade does not count.
void MainWindowTest::focusIsVisibleOnTheCipherList() {
    QMainWindow* window = state_.main_window.get();
    QListWidget* list = state_.key_generator->cipher_list();
    window->activateWindow();
    // A widget gets the keyboard focus only in an active window, so without this wait the focus
    // checks below could time out.
    QVERIFY(QTest::qWaitForWindowActive(window));
    // Focus is parked on another control first, so that the two pictures differ in the list's
    // focus while the selection is the same in both.
    state_.key_generator->random_key_button()->setFocus();
    QTRY_VERIFY(!list->hasFocus());
    const QImage without_focus = list->grab().toImage();
    list->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(list->hasFocus());
    const QImage with_focus = list->grab().toImage();

    // The item's rectangle is relative to the viewport, but the picture covers the whole list with
    // its border, so it is shifted by the viewport's position.
    const QRect item =
        list->visualItemRect(list->currentItem()).translated(list->viewport()->pos());
    int standing_out = 0;
    for (int y = item.top(); y <= item.bottom(); ++y) {
        for (int x = item.left(); x <= item.right(); ++x) {
            const QColor a = without_focus.pixelColor(x, y);
            const QColor b = with_focus.pixelColor(x, y);
            // The differences of the three channels are added, giving 0 to 765. A shade changed by
            // 40 in each channel gives 120 and is not counted; 41 in each gives 123 and is.
            const int distance = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                                 std::abs(a.blue() - b.blue());
            standing_out += distance > 120 ? 1 : 0;
        }
    }
    // Half the item's width in strongly changed pixels is what a thin line along half of one edge
    // would give: an item 190 wide needs at least 95. On failure the message is the number found.
    QVERIFY2(standing_out >= item.width() / 2, qPrintable(QString::number(standing_out)));
}

void MainWindowTest::desktopIdentity() {
    // init() has already built the window when these two run, and the icon is then read from that
    // window, not from the application.
    quillock::SetApplicationNames();
    quillock::SetWindowIcon();
    // Linux desktops use this name to match a window to its .desktop entry, so it has to equal
    // that file's name without the extension.
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("org.quillock.quillock_gui"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("quillock_gui"));
    QCOMPARE(QCoreApplication::applicationVersion(), VersionText());
    const QImage icon = state_.main_window->windowIcon().pixmap(QSize(48, 48)).toImage();
    QVERIFY2(!icon.isNull(), "no window icon (is Qt's SVG plugin, libqt6svg6, installed?)");
    // QIcon may return a smaller picture than the one asked for, so the size is checked before
    // pixels are read at fixed positions below.
    QCOMPARE(icon.size(), QSize(48, 48));
    // Drawn, not blank: the padlock's pixels are not all of one colour.
    QVERIFY(icon.pixelColor(0, 0) != icon.pixelColor(24, 30) ||
            icon.pixelColor(24, 30) != icon.pixelColor(24, 12));
}

// Supplies main() with a QApplication and runs the slots. The .moc include after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
