// A test-only Qt plugin that drives the real window program on Windows the way a user does, going
// only by what the window shows (texts and kinds of controls) and pressing buttons as a click
// would. Windows has no LD_PRELOAD: the program loads it as a generic plugin, from generic\ beside
// itself, when QT_QPA_GENERIC_PLUGINS=quillockdriver. Nothing ships it. Qt's own file dialogs
// stand in for the system's, so that the path can be typed into them. The Linux tests load it the
// same way (generic/ beside the program) to see how the window opened.
//
//   QUILLOCK_DRIVE_LOG     file that gets one line per thing seen: "dialog: TITLE in FOLDER",
//                          "status: TEXT", "shot: FILE", "timed out at step N"
//   QUILLOCK_DRIVE_FOLDER  the folder of the files (a Windows path); the jobs:
//                          a key file k.key made with the cipher QUILLOCK_DRIVE_CIPHER (a list
//                          item's text); and, unless QUILLOCK_DRIVE_ONLY_KEY is set, plain.bin
//                          encrypted to plain.enc, that decrypted to plain.out, then big.bin
//                          encrypted to big.enc and cancelled once the bar has moved
//   QUILLOCK_DRIVE_SHOTS   folder for pictures of the three tabs (optional)
//   QUILLOCK_DRIVE_OPENED  instead of the jobs: says how the window opened ("tab: TEXT", "field:
//                          TEXT" for each field of that tab, "focus: TEXT" of the focused control,
//                          the status) and takes a picture opened.png; then closes it
//   QUILLOCK_DRIVE_SEVERAL set: instead of the jobs, the window started with --key and three
//                          files: how the Encrypt tab holds them ("field: TEXT"), the run button,
//                          the folder dialog answered with QUILLOCK_DRIVE_FOLDER; what the status
//                          line says while the second file runs ("running: ...", a picture
//                          several_running.png) and at the end ("status: ...", several_done.png);
//                          QUILLOCK_DRIVE_POINTS gives the application font that size first
//   QUILLOCK_DRIVE_TYPING  set: instead of the jobs, text typed into the Encrypt tab's key file
//                          field and checked on the screen to lie inside the field, row for row
//                          ("typed: ..."); QUILLOCK_DRIVE_POINTS gives the application font that
//                          size in points first, as a larger desktop font would
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QGenericPlugin>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QtMath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "ink.h"

namespace {

using quillock::test::Differing;
using quillock::test::InkRows;

// The first visible widget of a kind for which `test` holds.
template <typename Widget>
Widget* FindShown(const std::function<bool(Widget*)>& test = [](Widget*) { return true; }) {
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* found = qobject_cast<Widget*>(widget);
        if (found != nullptr && found->isVisible() && test(found)) {
            return found;
        }
    }
    return nullptr;
}

QPushButton* ButtonNamed(const QString& text) {
    return FindShown<QPushButton>([&text](QPushButton* b) { return b->text() == text; });
}

// What the screen shows of `widget`, in device pixels.
QImage OnScreen(QWidget* widget) {
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    return widget->screen()
        ->grabWindow(0, at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

class Driver : public QObject {
  public:
    explicit Driver(QObject* parent)
        : QObject(parent),
          folder_(qEnvironmentVariable("QUILLOCK_DRIVE_FOLDER")),
          shots_(qEnvironmentVariable("QUILLOCK_DRIVE_SHOTS")),
          log_(qEnvironmentVariable("QUILLOCK_DRIVE_LOG")) {
        if (qEnvironmentVariableIsSet("QUILLOCK_DRIVE_TYPING")) {
            PlanTyping();
        } else if (qEnvironmentVariableIsSet("QUILLOCK_DRIVE_SEVERAL")) {
            PlanSeveral();
        } else {
            Plan();
        }
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { Poll(); });
        timer->start(100);
    }

  private:
    using Step = std::function<bool()>;  // true once done; asked again until then

    void Say(const QString& line) {
        QFile file(log_);
        if (file.open(QIODevice::Append)) {
            file.write(line.toUtf8() + "\r\n");
        }
    }

    QString In(const QString& name) const { return folder_ + QDir::separator() + name; }

    // The status line's whole text (the tooltip of an elided one).
    QString Status() const {
        for (QLabel* label : window_->statusBar()->findChildren<QLabel*>()) {
            const QString text = label->toolTip().isEmpty() ? label->text() : label->toolTip();
            if (!text.isEmpty()) {
                return text;
            }
        }
        return {};
    }

    void Poll() {
        if (++polls_ > 1800) {
            Say(QStringLiteral("timed out at step %1").arg(next_));
            QCoreApplication::exit(3);
            return;
        }
        if (next_ < steps_.size() && steps_[next_]()) {
            ++next_;
        }
    }

    void Plan();
    void PlanOpened();
    void PlanTyping();
    void PlanSeveral();
    bool CheckTyped(QLineEdit* field, const QImage& before, const QImage& after);
    void PlanFileJob(int tab, const QString& input, const QString& output, const QString& run,
                     const QString& saved);
    // A picture of the window, once per name.
    void Shoot(const QString& name) {
        const QString file = shots_ + QDir::separator() + name;
        if (!shots_.isEmpty() && !QFile::exists(file)) {
            Say(QStringLiteral("shot: ") + (window_->grab().save(file) ? file : QString()));
        }
    }

    // Answers the open file dialog with `path`.
    bool AnswerDialog(const QString& path) {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* field = dialog == nullptr ? nullptr : qobject_cast<QLineEdit*>(dialog->focusWidget());
        if (field == nullptr || !dialog->isVisible()) {
            return false;
        }
        Say(QStringLiteral("dialog: %1 in %2")
                .arg(dialog->windowTitle(), QDir::toNativeSeparators(dialog->directory().path())));
        field->setText(path);
        QTimer::singleShot(0, dialog, &QDialog::accept);
        return true;
    }

    // Waits for a status that starts with `start`, says it.
    bool AwaitStatus(const QString& start) {
        const QString status = Status();
        if (!status.startsWith(start) || QApplication::activeModalWidget() != nullptr) {
            return false;
        }
        Say(QStringLiteral("status: ") + status);
        return true;
    }

    QString folder_;
    QString shots_;
    QString log_;
    QMainWindow* window_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    int polls_ = 0;
};

void Driver::Plan() {
    if (!qEnvironmentVariableIsEmpty("QUILLOCK_DRIVE_OPENED")) {
        PlanOpened();
        return;
    }
    const QString cipher = qEnvironmentVariable("QUILLOCK_DRIVE_CIPHER");
    steps_.push_back([this, cipher] {
        window_ = FindShown<QMainWindow>();
        tabs_ = FindShown<QTabWidget>();
        auto* list = FindShown<QListWidget>();
        QPushButton* generate = ButtonNamed(QStringLiteral("Generate Keyfile..."));
        if (window_ == nullptr || tabs_ == nullptr || list == nullptr || generate == nullptr) {
            return false;
        }
        Shoot(QStringLiteral("key_generator.png"));
        const QList<QListWidgetItem*> items = list->findItems(cipher, Qt::MatchExactly);
        if (items.size() != 1) {
            Say(QStringLiteral("no cipher item ") + cipher);
            QCoreApplication::exit(3);
            return true;
        }
        list->setCurrentItem(items.front());
        // The click opens a modal dialog and returns once it is answered: it runs on its own.
        QTimer::singleShot(0, generate, &QAbstractButton::click);
        return true;
    });
    steps_.push_back([this] { return AnswerDialog(In(QStringLiteral("k.key"))); });
    steps_.push_back([this] { return AwaitStatus(QStringLiteral("Keyfile saved as ")); });
    if (qEnvironmentVariableIsEmpty("QUILLOCK_DRIVE_ONLY_KEY")) {
        PlanFileJob(1, QStringLiteral("plain.bin"), QStringLiteral("plain.enc"),
                    QStringLiteral("Encrypt file..."), QStringLiteral("Encrypted file saved as "));
        PlanFileJob(2, QStringLiteral("plain.enc"), QStringLiteral("plain.out"),
                    QStringLiteral("Decrypt file..."), QStringLiteral("Decrypted file saved as "));
        PlanFileJob(1, QStringLiteral("big.bin"), QStringLiteral("big.enc"),
                    QStringLiteral("Encrypt file..."), QString());
        // The bar has moved: what the status line says meanwhile, then Cancel.
        steps_.push_back([this] {
            auto* bar = FindShown<QProgressBar>();
            QPushButton* cancel = ButtonNamed(QStringLiteral("Cancel"));
            if (bar == nullptr || bar->value() < 1 || cancel == nullptr) {
                return false;
            }
            Say(QStringLiteral("running: ") + Status());
            Shoot(QStringLiteral("progress.png"));
            cancel->click();
            return true;
        });
        steps_.push_back([this] { return AwaitStatus(QStringLiteral("Encryption cancelled")); });
    }
    steps_.push_back([this] {
        window_->close();  // as the window's close button does
        return true;
    });
}

// The window as it opened, before anything is pressed: nothing has started, so no dialog is open.
void Driver::PlanOpened() {
    steps_.push_back([this] {
        window_ = FindShown<QMainWindow>();
        tabs_ = FindShown<QTabWidget>();
        if (window_ == nullptr || tabs_ == nullptr) {
            return false;
        }
        Say(QStringLiteral("tab: ") + tabs_->tabText(tabs_->currentIndex()));
        for (QLineEdit* field : tabs_->currentWidget()->findChildren<QLineEdit*>()) {
            Say(QStringLiteral("field: ") + field->text());
        }
        const auto* focus = qobject_cast<QAbstractButton*>(window_->focusWidget());
        Say(QStringLiteral("focus: ") + (focus != nullptr ? focus->text() : QString()));
        Say(QStringLiteral("status: ") + Status());
        Say(QStringLiteral("modal: ") + (QApplication::activeModalWidget() ? "yes" : "no"));
        Shoot(QStringLiteral("opened.png"));
        window_->close();
        return true;
    });
}

// On tab `tab`: the key file and `input` in the panel's two fields, the run button, the save
// dialog answered with `output`; then the status that starts with `saved`, unless that is empty.
void Driver::PlanFileJob(int tab, const QString& input, const QString& output, const QString& run,
                         const QString& saved) {
    steps_.push_back([this, tab, input, run] {
        tabs_->setCurrentIndex(tab);
        QWidget* panel = tabs_->currentWidget();
        const QList<QLineEdit*> fields = panel->findChildren<QLineEdit*>();
        QPushButton* button = ButtonNamed(run);
        if (fields.size() != 2 || button == nullptr) {
            return false;
        }
        fields[0]->setText(In(QStringLiteral("k.key")));  // "Select key file" comes first
        fields[1]->setText(In(input));
        Shoot(tab == 1 ? QStringLiteral("encrypt.png") : QStringLiteral("decrypt.png"));
        QTimer::singleShot(0, button, &QAbstractButton::click);
        return true;
    });
    steps_.push_back([this, output] { return AnswerDialog(In(output)); });
    if (!saved.isEmpty()) {
        steps_.push_back([this, saved] { return AwaitStatus(saved); });
    }
}

// The font of QUILLOCK_DRIVE_POINTS, when set, for the whole application.
void UseFontOfDrivePoints() {
    const double points = qEnvironmentVariable("QUILLOCK_DRIVE_POINTS").toDouble();
    if (points > 0) {
        QFont font = QApplication::font();
        font.setPointSizeF(points);
        QApplication::setFont(font);
    }
}

void Driver::PlanSeveral() {
    UseFontOfDrivePoints();
    steps_.push_back([this] {
        window_ = FindShown<QMainWindow>();
        tabs_ = FindShown<QTabWidget>();
        QPushButton* run = ButtonNamed(QStringLiteral("Encrypt file..."));
        if (window_ == nullptr || tabs_ == nullptr || run == nullptr) {
            return false;
        }
        for (QLineEdit* field : tabs_->currentWidget()->findChildren<QLineEdit*>()) {
            Say(QStringLiteral("field: ") + field->text());
        }
        QTimer::singleShot(0, run, &QAbstractButton::click);
        return true;
    });
    steps_.push_back([this] { return AnswerDialog(folder_); });
    steps_.push_back([this] {
        auto* bar = FindShown<QProgressBar>();
        if (bar == nullptr || bar->value() < 1 || !Status().startsWith(QStringLiteral("File 2"))) {
            return false;
        }
        Say(QStringLiteral("running: ") + Status());
        Shoot(QStringLiteral("several_running.png"));
        return true;
    });
    steps_.push_back([this] {
        if (!AwaitStatus(QStringLiteral("3 files encrypted"))) {
            return false;
        }
        Shoot(QStringLiteral("several_done.png"));
        window_->close();
        return true;
    });
}

// The key file field of the Encrypt tab, typed into as a user does: its picture on the screen
// before and after, with the focus in the other field both times, so that only the text differs.
void Driver::PlanTyping() {
    UseFontOfDrivePoints();
    auto fields = std::make_shared<QList<QLineEdit*>>();
    auto before = std::make_shared<QImage>();
    steps_.push_back([this, fields] {
        window_ = FindShown<QMainWindow>();
        tabs_ = FindShown<QTabWidget>();
        if (window_ == nullptr || tabs_ == nullptr) {
            return false;
        }
        tabs_->setCurrentIndex(1);
        *fields = tabs_->currentWidget()->findChildren<QLineEdit*>();
        if (fields->size() != 2) {
            return false;
        }
        fields->at(1)->setFocus();
        return true;
    });
    // Each picture is taken once two in a row agree: the window has drawn what it should.
    steps_.push_back([this, fields, before] {
        const QImage now = OnScreen(fields->at(0));
        if (!window_->isActiveWindow() || !fields->at(1)->hasFocus() || now != *before) {
            *before = now;
            return false;
        }
        return true;
    });
    steps_.push_back([fields] {
        QLineEdit* field = fields->at(0);
        field->setFocus();
        for (const QChar c : QStringLiteral("C:\\Keys\\quarterly (draft) y.key")) {
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent key(type, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(field, &key);
            }
        }
        fields->at(1)->setFocus();
        return true;
    });
    auto last = std::make_shared<QImage>();
    steps_.push_back([this, fields, before, last] {
        const QImage now = OnScreen(fields->at(0));
        if (fields->at(0)->hasFocus() || now != *last) {
            *last = now;
            return false;
        }
        return CheckTyped(fields->at(0), *before, now);
    });
    steps_.push_back([this] {
        Shoot(QStringLiteral("typed.png"));
        window_->close();
        return true;
    });
}

// Says whether the typed text lies inside the field's frame, row for row.
bool Driver::CheckTyped(QLineEdit* field, const QImage& before, const QImage& after) {
    if (field->text().isEmpty()) {
        Say(QStringLiteral("typed: nothing arrived"));
        return true;
    }
    const qreal ratio = after.devicePixelRatio();
    const int frame = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field);
    const QRect inside(QPoint(qCeil(frame * ratio), qCeil(frame * ratio)),
                       QPoint(qFloor((field->width() - frame) * ratio) - 1,
                              qFloor((field->height() - frame) * ratio) - 1));
    const QRect ink = Differing(before, after);
    const int rows = InkRows(field->text(), field->font(), ratio);
    const QFontMetrics metrics(field->font());
    Say(QStringLiteral("field: %1x%2 at ratio %3, font %4 %5 pt, line %6, text box %7")
            .arg(field->width())
            .arg(field->height())
            .arg(ratio)
            .arg(QFontInfo(field->font()).family())
            .arg(field->font().pointSizeF())
            .arg(metrics.height())
            .arg(metrics.boundingRect(field->text()).height()));
    if (inside.contains(ink) && std::abs(ink.height() - rows) <= 1) {
        Say(QStringLiteral("typed: inside the field, row for row"));
    } else {
        Say(QStringLiteral("typed: rows %1 to %2 (%3 of the text's %4) inside %5 to %6")
                .arg(ink.top())
                .arg(ink.bottom())
                .arg(ink.height())
                .arg(rows)
                .arg(inside.top())
                .arg(inside.bottom()));
    }
    return true;
}

}  // namespace

class QuillockDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "windows_driver.json")
  public:
    QObject* create(const QString& key, const QString&) override {
        if (key.compare(QLatin1String("quillockdriver"), Qt::CaseInsensitive) != 0) {
            return nullptr;
        }
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        return new Driver(nullptr);  // the application deletes the generic plugins' objects
    }
};

#include "windows_driver.moc"
