// The window laid out for the application's font: for each font size, the scale it gets, and that
// nothing on a panel overlaps, every text fits its control, all six ciphers show in the list and
// every control lies on its panel; during a job, the progress bar and Cancel fit into the status
// bar beside the status line and nothing else moves. Run once more at a device pixel ratio of 2
// (QT_SCALE_FACTOR).
#include <cmath>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTest>

#include "main_window.h"
#include "status_line.h"

using quillock::MainWindowState;

namespace {

std::vector<QWidget*> ShownControls(QWidget* panel) {
    std::vector<QWidget*> shown;
    for (QWidget* control : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!control->isHidden()) {
            shown.push_back(control);
        }
    }
    return shown;
}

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
    if (qobject_cast<const QRadioButton*>(control)) {
        const int indicator =
            style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, control) +
            style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, control);
        return {size.width() - indicator, size.height()};
    }
    if (qobject_cast<const QPushButton*>(control)) {
        const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, control);
        return {size.width() - 2 * margin, size.height()};
    }
    if (qobject_cast<const QLineEdit*>(control)) {
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, control);
        return {size.width() - 2 * frame, size.height() - 2 * frame};
    }
    return size;
}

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
    void cleanup() { QApplication::setFont(default_font_); }

    void layoutFollowsTheFont_data();
    void layoutFollowsTheFont();
    void jobControlsMoveNothing_data() { layoutFollowsTheFont_data(); }
    void jobControlsMoveNothing();

  private:
    void CheckPanel(MainWindowState& state, int index, const QString& layout);

    const QFont default_font_ = QApplication::font();
};

// The reference font is DejaVu Sans 9 pt: average character width 6.08 px, line height 13.97 px.
void LayoutTest::layoutFollowsTheFont_data() {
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

    // All six ciphers in view, none behind a scroll bar.
    QListWidget* list = state.key_generator->cipher_list();
    QCOMPARE(list->count(), 6);
    for (int row = 0; row < list->count(); ++row) {
        const QRect item = list->visualItemRect(list->item(row));
        QVERIFY2(list->viewport()->rect().contains(item),
                 qPrintable(QStringLiteral("row %1 at %2,%3 %4x%5 outside the %6x%7 view")
                                .arg(row)
                                .arg(item.x())
                                .arg(item.y())
                                .arg(item.width())
                                .arg(item.height())
                                .arg(list->viewport()->width())
                                .arg(list->viewport()->height())));
        QVERIFY(list->fontMetrics().horizontalAdvance(list->item(row)->text()) <= item.width());
    }
}

void LayoutTest::jobControlsMoveNothing() {
    QFETCH(double, points);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(points);
    QApplication::setFont(font);
    MainWindowState state = quillock::BuildMainWindow();
    QMainWindow* window = state.main_window.get();
    const QString text = QStringLiteral(
        "Encrypted file saved as /home/someone/Documents/quarterly reports/draft "
        "versions/final.bin");
    quillock::ShowStatus(state, text);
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

    // The status line, narrower now, still keeps the text's start and end.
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
    const qsizetype ellipsis = shown.indexOf(QChar(0x2026));
    QVERIFY2(ellipsis > 0 && ellipsis < shown.size() - 1, qPrintable(shown));
    QVERIFY(text.startsWith(shown.left(ellipsis)));
    QVERIFY(text.endsWith(shown.mid(ellipsis + 1)));

    quillock::ShowJobEnded(state);
    QApplication::processEvents();
    QCOMPARE(window->size(), window_size);
    QCOMPARE(state.client_area->geometry(), client);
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

QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
