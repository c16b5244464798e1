// A test-only library, loaded with LD_PRELOAD into an installed window program, that makes one key
// file the way a user does: picks a cipher in the list, presses "Generate Keyfile...", types the
// path into the save dialog and accepts it, waits for the status line and closes the window. It
// goes only by what the window shows (texts and kinds of controls) and presses buttons as a click
// would; the program itself runs as installed, from its own start-up on. It tells what it saw on
// standard output, one line each: "dialog: TITLE", "status: TEXT". Built with the tests only;
// nothing installs it.
//   QUILLOCK_DRIVE_KEY_FILE  the path to give the save dialog (without it, the library does
//   nothing) QUILLOCK_DRIVE_CIPHER    the text of the cipher list's item to pick
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>

namespace {

void Say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The first visible widget of a kind for which `test` holds.
template <typename Widget, typename Test>
Widget* FindShown(Test test) {
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* found = qobject_cast<Widget*>(widget);
        if (found != nullptr && found->isVisible() && test(found)) {
            return found;
        }
    }
    return nullptr;
}

// The status line's whole text: a long one is shown elided, with the whole text as its tooltip.
QString StatusText(QMainWindow* window) {
    for (QLabel* label : window->statusBar()->findChildren<QLabel*>()) {
        const QString text = label->toolTip().isEmpty() ? label->text() : label->toolTip();
        if (!text.isEmpty()) {
            return text;
        }
    }
    return {};
}

class Driver {
  public:
    Driver()
        : key_file_(qEnvironmentVariable("QUILLOCK_DRIVE_KEY_FILE")),
          cipher_(qEnvironmentVariable("QUILLOCK_DRIVE_CIPHER")) {
        started_.start();
    }

    // One look at the window every 100 ms; gives up after 90 seconds. Each step waits for the
    // window (a start, a dialog, a console program's run under a tracer), which a busy machine
    // may keep waiting for much longer than usual; a step done ends its wait at once.
    void Poll() {
        if (started_.hasExpired(90'000)) {
            Say(QStringLiteral("timed out at step %1").arg(step_));
            QCoreApplication::exit(3);
            return;
        }
        if (step_ == 0) {
            window_ = FindShown<QMainWindow>([](QMainWindow*) { return true; });
            QListWidget* list = FindShown<QListWidget>([](QListWidget*) { return true; });
            QPushButton* generate = FindShown<QPushButton>(
                [](QPushButton* b) { return b->text() == QLatin1String("Generate Keyfile..."); });
            if (window_ == nullptr || list == nullptr || generate == nullptr) {
                return;
            }
            const QList<QListWidgetItem*> items = list->findItems(cipher_, Qt::MatchExactly);
            if (items.size() != 1) {
                Say(QStringLiteral("no cipher item ") + cipher_);
                QCoreApplication::exit(3);
                return;
            }
            list->setCurrentItem(items.front());
            step_ = 1;
            // The click opens a modal dialog and returns no sooner than it is answered: it runs on
            // its own, and these looks go on meanwhile.
            QTimer::singleShot(0, generate, &QAbstractButton::click);
        } else if (step_ == 1) {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // The file name field has the focus once the dialog is up: the path is typed there.
            auto* field =
                dialog == nullptr ? nullptr : qobject_cast<QLineEdit*>(dialog->focusWidget());
            if (field == nullptr || !dialog->isVisible()) {
                return;
            }
            Say(QStringLiteral("dialog: ") + dialog->windowTitle());
            field->setText(key_file_);
            step_ = 2;
            QTimer::singleShot(0, dialog, &QDialog::accept);
        } else if (step_ == 2) {
            // While the job runs the status line says what is being done, and the tabs are
            // greyed: the outcome is the text shown once they are back.
            const QString status = StatusText(window_);
            if (status.isEmpty() || QApplication::activeModalWidget() != nullptr ||
                !window_->centralWidget()->isEnabled()) {
                return;
            }
            Say(QStringLiteral("status: ") + status);
            step_ = 3;
            window_->close();  // as the window's close button does
        }
    }

  private:
    QString key_file_;
    QString cipher_;
    QMainWindow* window_ = nullptr;
    int step_ = 0;
    QElapsedTimer started_;
};

// Called as the application object is made; starts looking once the event loop runs.
void Start() {
    // The console program the window starts is not driven: it runs without this library.
    qunsetenv("LD_PRELOAD");
    if (qEnvironmentVariableIsEmpty("QUILLOCK_DRIVE_KEY_FILE")) {
        return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            auto* timer = new QTimer(QCoreApplication::instance());
            auto driver = std::make_shared<Driver>();
            QObject::connect(timer, &QTimer::timeout, [driver] { driver->Poll(); });
            timer->start(100);
        },
        Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)
