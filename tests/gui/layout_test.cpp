// The window laid out for the application's font: for each font size, the scale it gets, and that
// nothing on a panel overlaps, every text fits its control, every cipher of the list can be seen
// and every control lies on its panel; during a job, the progress bar and Cancel fit into the
// status bar beside the status line and nothing else moves; text typed into a field lies inside it,
// row for row; a style with thicker frames makes the window higher. Run once more at a device pixel
// ratio of 2 (QT_SCALE_FACTOR).
#include <cmath>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPainter>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTest>

#include "harness.h"
#include "ink.h"
#include "main_window.h"
#include "status_line.h"

using quillock::MainWindowState;
using quillock::test::Differing;
using quillock::test::InkRows;

namespace {

// Only direct children are taken, so the inner widgets of a list or a field do not count as
// controls. isHidden() is true for a control hidden on purpose but not for one whose tab merely
// lies behind another, so the custom-mode controls drop out in the random layout.
std::vector<QWidget*> ShownControls(QWidget* panel) {
    std::vector<QWidget*> shown;
    for (QWidget* control : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!control->isHidden()) {
            shown.push_back(control);
        }
    }
    return shown;
}

// Builds the text for failure messages only. Controls that are neither labels nor buttons are told
// apart by class and geometry, their text staying empty.
QString Describe(const QWidget* control) {
    const QRect g = control->geometry();
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        text = label->text();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        text = button->text();
    }
    return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
        .arg(QString::fromLatin1(control->metaObject()->className()), text)
        .arg(g.x())
        .arg(g.y())
        .arg(g.width())
        .arg(g.height());
}

// The room a control leaves for its text, across and down.
QSize TextRoom(const QWidget* control) {
    const QStyle* style = control->style();
    const QSize size = control->size();
    // The indicator and the gap after it stand beside the text, so they cost width but no height.
    if (qobject_cast<const QRadioButton*>(control)) {
        const int indicator =
            style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, control) +
            style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, control);
        return {size.width() - indicator, size.height()};
    }
    // The margin counts once on each side: with a margin of 6, a button 200 wide leaves 188 for
    // its text.
    if (qobject_cast<const QPushButton*>(control)) {
        const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, control);
        return {size.width() - 2 * margin, size.height()};
    }
    // The frame runs round all four sides: a 200x24 field with a frame of 2 leaves 196x20.
    if (qobject_cast<const QLineEdit*>(control)) {
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, control);
        return {size.width() - 2 * frame, size.height() - 2 * frame};
    }
    return size;
}

// A style that draws frames three times as thick as the usual ones.
class ThickFrames : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_DefaultFrameWidth ? 3 * std::max(value, 2) : value;
    }
};

// Fields and the list give an empty string here. Its width is 0, so for them CheckPanel's clipping
// check comes down to the font's height.
QString TextOf(const QWidget* control) {
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        return label->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        return button->text();
    }
    return {};
}

}  // namespace

class LayoutTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs after each row, failed ones too, so one row's font does not leak into the next.
    void cleanup() { QApplication::setFont(default_font_); }

    void layoutFollowsTheFont_data();
    void layoutFollowsTheFont();
    void jobControlsMoveNothing_data() { layoutFollowsTheFont_data(); }
    void jobControlsMoveNothing();
    void fieldsShowTheirText_data();
    void fieldsShowTheirText();
    void heightsFollowTheStyle();

  private:
    void CheckPanel(MainWindowState& state, int index, const QString& layout);

    // Read while the test object is constructed, before a row has changed the font.
    const QFont default_font_ = QApplication::font();
};

// The reference font is DejaVu Sans 9 pt: average character width 6.08 px, line height 13.97 px.
void LayoutTest::layoutFollowsTheFont_data() {
    // Scales are factors on the reference: at 10 pt, 1.085 stands for an average character width
    // of about 6.60 px. Below 9 pt the factor stays at 1, hence the 8 pt row.
    QTest::addColumn<double>("points");
    QTest::addColumn<double>("scaleX");
    QTest::addColumn<double>("scaleY");
    QTest::newRow("8 pt, never below the reference") << 8.0 << 1.0 << 1.0;
    QTest::newRow("9 pt, the reference") << 9.0 << 1.0 << 1.0;
    QTest::newRow("10 pt") << 10.0 << 1.085 << 1.083;
    QTest::newRow("11 pt") << 11.0 << 1.252 << 1.249;
    QTest::newRow("12 pt") << 12.0 << 1.334 << 1.334;
    QTest::newRow("13 pt") << 13.0 << 1.416 << 1.417;
}

void LayoutTest::layoutFollowsTheFont() {
    QFETCH(double, points);
    QFETCH(double, scaleX);
    QFETCH(double, scaleY);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(points);
    QApplication::setFont(font);
    MainWindowState state = quillock::BuildMainWindow();

    QVERIFY2(std::abs(state.scale.x() - scaleX) < 0.005,
             qPrintable(QString::number(state.scale.x())));
    QVERIFY2(std::abs(state.scale.y() - scaleY) < 0.005,
             qPrintable(QString::number(state.scale.y())));
    const QSize client(static_cast<int>(std::lround(320 * state.scale.x())),
                       static_cast<int>(std::lround(300 * state.scale.y())));
    QCOMPARE(state.client_area->size(), client);
    QCOMPARE(state.tab_control->size(), client);

    CheckPanel(state, 0, QStringLiteral("random"));
    state.key_generator->SwitchToCustomLayout();
    CheckPanel(state, 0, QStringLiteral("custom"));
    CheckPanel(state, 1, {});
    CheckPanel(state, 2, {});

    // Eight ciphers in a list of the reference height: the six bare ones in view as they always
    // were, and each text whole beside the scroll bar; a list whose rows do not all show says so
    // with its scroll bar.
    QListWidget* list = state.key_generator->cipher_list();
    QCOMPARE(list->count(), 8);
    bool all_in_view = true;
    for (int row = 0; row < list->count(); ++row) {
        const QRect item = list->visualItemRect(list->item(row));
        const bool in_view = list->viewport()->rect().contains(item);
        all_in_view = all_in_view && in_view;
        QVERIFY2(row >= 6 || in_view,
                 qPrintable(QStringLiteral("row %1 at %2,%3 %4x%5 outside the %6x%7 view")
                                .arg(row)
                                .arg(item.x())
                                .arg(item.y())
                                .arg(item.width())
                                .arg(item.height())
                                .arg(list->viewport()->width())
                                .arg(list->viewport()->height())));
        QVERIFY2(list->fontMetrics().horizontalAdvance(list->item(row)->text()) + 4 <=
                     list->viewport()->width(),
                 qPrintable(list->item(row)->text() + QStringLiteral(" is cut")));
    }
    QVERIFY2(all_in_view || (list->verticalScrollBar()->isVisibleTo(list) &&
                             list->verticalScrollBar()->maximum() > 0),
             "rows out of view, and no scroll bar shows it");
}

void LayoutTest::jobControlsMoveNothing() {
    QFETCH(double, points);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(points);
    QApplication::setFont(font);
    MainWindowState state = quillock::BuildMainWindow();
    QMainWindow* window = state.main_window.get();
    const QString path =
        QStringLiteral("/home/someone/Documents/quarterly reports/draft versions/final.bin");
    const QString text = QStringLiteral("Encrypted file saved as ") + path;
    quillock::ShowStatus(state, text, path);
    const QSize window_size = window->size();
    const QRect client = state.client_area->geometry();
    const QRect status_bar = window->statusBar()->geometry();

    quillock::ShowJobRunning(state, true);
    QTRY_VERIFY(state.progress_bar->isVisible() && state.cancel_button->isVisible());
    QApplication::processEvents();
    QCOMPARE(window->size(), window_size);
    QCOMPARE(state.client_area->geometry(), client);
    QCOMPARE(window->statusBar()->geometry(), status_bar);

    QStatusBar* bar = window->statusBar();
    const std::vector<QWidget*> parts{state.status_text, state.progress_bar, state.cancel_button};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        QVERIFY2(bar->rect().contains(parts[i]->geometry()),
                 qPrintable(Describe(parts[i]) + QStringLiteral(" leaves the status bar")));
        for (std::size_t j = i + 1; j < parts.size(); ++j) {
            QVERIFY2(
                !parts[i]->geometry().intersects(parts[j]->geometry()),
                qPrintable(Describe(parts[i]) + QStringLiteral(" overlaps ") + Describe(parts[j])));
        }
    }
    const QFontMetrics metrics = state.cancel_button->fontMetrics();
    const QSize room = TextRoom(state.cancel_button);
    QVERIFY2(metrics.horizontalAdvance(state.cancel_button->text()) <= room.width() &&
                 metrics.height() <= room.height(),
             qPrintable(Describe(state.cancel_button) + QStringLiteral(" clips its text")));
    QVERIFY2(state.progress_bar->height() >= state.progress_bar->minimumSizeHint().height(),
             qPrintable(Describe(state.progress_bar)));

    // The status line, narrower now, shortens the path and cuts no word.
    quillock::StatusLine* line = state.status_text;
    QTRY_VERIFY(line->text() != text);
    const QString shown = line->text();
    QVERIFY2(line->fontMetrics().horizontalAdvance(shown) <= line->contentsRect().width(),
             qPrintable(QStringLiteral("\"%1\" (%2 px) in %3 px; bar %4, cancel %5, status bar %6")
                            .arg(shown)
                            .arg(line->fontMetrics().horizontalAdvance(shown))
                            .arg(line->contentsRect().width())
                            .arg(Describe(state.progress_bar), Describe(state.cancel_button))
                            .arg(bar->width())));
    QVERIFY2(quillock::test::ShownWithWholeWords(text, path, shown), qPrintable(shown));

    quillock::ShowJobEnded(state);
    QApplication::processEvents();
    QCOMPARE(window->size(), window_size);
    QCOMPARE(state.client_area->geometry(), client);
}

// Text typed into a field shows whole inside its frame, row for row, at the font the platform
// gives and at chosen ones. Under Wine on its own windows platform (windows_end_to_end.sh
// system_font) the platform's font is a fallback whose glyph boxes are about four times as tall
// as its line.
void LayoutTest::fieldsShowTheirText_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("points");
    QTest::newRow("the system's font") << QString() << 0.0;
    QTest::newRow("reference font") << QStringLiteral("DejaVu Sans") << 9.0;
    QTest::newRow("13 pt") << QStringLiteral("DejaVu Sans") << 13.0;
    QTest::newRow("tall metrics") << QStringLiteral("DejaVu Math TeX Gyre") << 9.0;
    QTest::newRow("tall metrics, 13 pt") << QStringLiteral("DejaVu Math TeX Gyre") << 13.0;
}

void LayoutTest::fieldsShowTheirText() {
    QFETCH(QString, family);
    QFETCH(double, points);
    if (!family.isEmpty()) {
        QFont font(family);
        font.setPointSizeF(points);
        QApplication::setFont(font);
    }
    MainWindowState state = quillock::BuildMainWindow();
    state.key_generator->SwitchToCustomLayout();
    const QString text = QStringLiteral("Wj\\(key)_g.y");
    int seen = 0;
    for (int index = 0; index < 3; ++index) {
        state.tab_control->setCurrentIndex(index);
        QTRY_VERIFY(state.panels[index]->isVisible());
        for (QLineEdit* field : state.panels[index]->findChildren<QLineEdit*>()) {
            field->clearFocus();  // no text cursor in the pictures
            const QImage empty = field->grab().toImage();
            field->setText(text);
            const QImage typed = field->grab().toImage();
            field->clear();
            const qreal ratio = typed.devicePixelRatio();
            const int frame =
                field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field);
            const QRect inside = field->rect().adjusted(frame, frame, -frame, -frame);
            const QRect inside_pixels(inside.topLeft() * ratio, inside.size() * ratio);
            const QRect ink = Differing(empty, typed);
            const int rows = InkRows(text, field->font(), ratio);
            QVERIFY2(inside_pixels.contains(ink) && std::abs(ink.height() - rows) <= 1,
                     qPrintable(Describe(field) +
                                QStringLiteral(": text inks rows %1 to %2 (%3 of %4) in %5 to %6")
                                    .arg(ink.top())
                                    .arg(ink.bottom())
                                    .arg(ink.height())
                                    .arg(rows)
                                    .arg(inside_pixels.top())
                                    .arg(inside_pixels.bottom())));
            ++seen;
        }
    }
    QCOMPARE(seen, 6);
}

// A style with thicker frames makes the window higher (not wider), so that the fields still hold
// a line of text inside their frames.
void LayoutTest::heightsFollowTheStyle() {
    QFont reference(QStringLiteral("DejaVu Sans"));
    reference.setPointSizeF(9);
    QApplication::setFont(reference);
    const QString usual = QApplication::style()->name();
    QApplication::setStyle(new ThickFrames(QStyleFactory::create(usual)));
    MainWindowState state = quillock::BuildMainWindow();
    QVERIFY2(state.scale.y() > 1.0, qPrintable(QString::number(state.scale.y())));
    QCOMPARE(state.scale.x(), 1.0);
    state.key_generator->SwitchToCustomLayout();
    for (int index = 0; index < 3; ++index) {
        CheckPanel(state, index, QStringLiteral("thick frames"));
    }
    state = {};
    QApplication::setStyle(QStyleFactory::create(usual));
}

void LayoutTest::CheckPanel(MainWindowState& state, int index, const QString& layout) {
    state.tab_control->setCurrentIndex(index);
    QWidget* panel = state.panels[index];
    QTRY_VERIFY(panel->isVisible());
    const std::vector<QWidget*> controls = ShownControls(panel);
    const QString where = QStringLiteral("panel %1 %2: ").arg(index).arg(layout);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        QWidget* control = controls[i];
        QVERIFY2(panel->rect().contains(control->geometry()),
                 qPrintable(where + Describe(control) + QStringLiteral(" leaves the panel")));
        const QString text = TextOf(control);
        const QSize room = TextRoom(control);
        const QFontMetrics metrics = control->fontMetrics();
        QVERIFY2(
            metrics.horizontalAdvance(text) <= room.width() && metrics.height() <= room.height(),
            qPrintable(where + Describe(control) + QStringLiteral(" clips its text")));
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const QRect overlap = control->geometry() & controls[j]->geometry();
            if (overlap.isEmpty()) {
                continue;
            }
            // The reference geometry lets the radio buttons cover the cipher list's bottom two
            // pixels, its frame; that overlap may grow with the scale, no other is allowed.
            const bool list_and_radio = (control == state.key_generator->cipher_list() &&
                                         qobject_cast<QRadioButton*>(controls[j])) ||
                                        (controls[j] == state.key_generator->cipher_list() &&
                                         qobject_cast<QRadioButton*>(control));
            const int allowed = static_cast<int>(std::ceil(2 * state.scale.y()));
            QVERIFY2(list_and_radio && overlap.height() <= allowed,
                     qPrintable(where + Describe(control) + QStringLiteral(" overlaps ") +
                                Describe(controls[j])));
        }
    }
}

// The generated main creates the QApplication before the test object, which default_font_ needs to
// read the application's font.
QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
