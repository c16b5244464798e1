/*
 * Carries out the desktop interfaces with Qt's own dialogs, message box and URL opening, and adds
 * file dropping to a widget through an event filter. DraggedFile judges a drag while it hovers and
 * judges it again when it is dropped; only the drop hands the path to the callback. An empty path
 * stands for a cancelled dialog or an unsuitable drag.
 */
#include "desktop.h"

#include <utility>

#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QList>
#include <QMessageBox>
#include <QMimeData>

#include "common/version.h"
#include "texts.h"

namespace quillock {
namespace {

// The path of the one local file the drag carries, or the empty text.
QString DraggedFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) {
        return {};
    }
    const QList<QUrl> urls = data->urls();
    // A drag of two files, or of a single web link, gives the empty text.
    return urls.size() == 1 && urls.front().isLocalFile()
               ? QDir::toNativeSeparators(urls.front().toLocalFile())
               : QString();
}

// Watches the drag events of its parent, the target.
class FileDropFilter : public QObject {
  public:
    FileDropFilter(QWidget* target, std::function<void(const QString&)> take)
        : QObject(target), take_(std::move(take)) {
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }

    // The filter sees events before the target's own handlers: true keeps them from the target,
    // false leaves them to its usual handling.
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
                auto* drag = static_cast<QDragMoveEvent*>(event);
                if (DraggedFile(drag->mimeData()).isEmpty()) {
                    return false;
                }
                // Without this acceptance Qt would not deliver the drop.
                drag->acceptProposedAction();
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                const QString path = DraggedFile(drop->mimeData());
                if (path.isEmpty()) {
                    return false;
                }
                drop->acceptProposedAction();
                // Runs while the drop event is being delivered, so a slow callback holds up the
                // event loop.
                take_(path);
                return true;
            }
            default:
                return false;
        }
    }

  private:
    // Kept as long as the target lives, so anything it captures by reference must last that long.
    std::function<void(const QString&)> take_;
};

}  // namespace

void SetApplicationNames() {
    QCoreApplication::setApplicationName(texts::kAppTitle);
    QCoreApplication::setApplicationVersion(texts::Latin1(kVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral(QUILLOCK_APP_ID));
}

void SetWindowIcon() {
    // Every image of the icon compiled in: the SVG, or PNG images of several sizes.
    QIcon icon;
    const QDir icons(QStringLiteral(":/icons"));
    for (const QString& name : icons.entryList(QDir::Files)) {
        // Adds to the one icon, from which Qt picks an image to suit each size asked for.
        icon.addFile(icons.filePath(name));
    }
    QGuiApplication::setWindowIcon(icon);
}

QString SystemFileDialogs::OpenFile(const QString& title, const QString& filter,
                                    const QString& start_path) {
    // Converting the empty text of a cancelled dialog leaves it empty, so callers can still test
    // for it.
    return QDir::toNativeSeparators(
        QFileDialog::getOpenFileName(parent_, title, start_path, filter));
}

QString SystemFileDialogs::SaveFile(const QString& title, const QString& filter,
                                    const QString& start_path) {
    // QFileDialog asks before overwriting and adds no suffix unless told to.
    return QDir::toNativeSeparators(
        QFileDialog::getSaveFileName(parent_, title, start_path, filter));
}

bool SystemQuestions::AskYesNo(const QString& question) {
    // Only an explicit Yes gives true; closing the box counts as No.
    return QMessageBox::question(parent_, texts::kAppTitle, question,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void SystemUrlOpener::Open(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

void AcceptFileDrops(QWidget* target, std::function<void(const QString&)> take) {
    new FileDropFilter(target, std::move(take));  // owned by `target`
}

}  // namespace quillock
