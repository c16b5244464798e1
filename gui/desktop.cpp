/*
 * Puts Qt's dialogs, message boxes and URL opening behind the interfaces the window calls, and
 * turns drags of local files into lists of paths. AcceptFileDrops installs an event filter on a
 * widget; the filter applies the same test on enter, move and drop, and passes the paths to its
 * callback on the drop. Filters on nested widgets work together through a dynamic property, so
 * that a parent does not take what a child taking one file has refused.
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
#include <QPushButton>

#include "common/version.h"
#include "texts.h"

namespace quillock {
namespace {

// The paths of the local files the drag carries; none when it carries anything else, or more than
// one file where `several` is false.
QStringList DraggedFiles(const QMimeData* data, bool several) {
    if (data == nullptr || !data->hasUrls()) {
        return {};
    }
    const QList<QUrl> urls = data->urls();
    // An empty result means refusal to the callers: two files with `several` false are turned
    // down, not cut to the first.
    if (urls.isEmpty() || (!several && urls.size() != 1)) {
        return {};
    }
    QStringList paths;
    for (const QUrl& url : urls) {
        // One URL that is not a local file refuses the whole drag: two files and a web link give
        // no paths, not two.
        if (!url.isLocalFile()) {
            return {};
        }
        paths << QDir::toNativeSeparators(url.toLocalFile());
    }
    return paths;
}

// Marks a target that takes one file only.
constexpr char kTakesOneFile[] = "quillockTakesOneFile";

// Watches the drag events of its parent, the target.
class FileDropFilter : public QObject {
  public:
    // As a child of the target the filter is deleted with it, and parent() leads OverTargetOfOne
    // back to the widget.
    FileDropFilter(QWidget* target, bool several, std::function<void(const QStringList&)> take)
        : QObject(target), several_(several), take_(std::move(take)) {
        // Qt sends drag events only to widgets that accept drops, so the filter would see none
        // without this.
        target->setAcceptDrops(true);
        target->installEventFilter(this);
        target->setProperty(kTakesOneFile, !several);
    }

    // True ends the event here; false lets the target handle it itself, which is how a text field
    // still takes dropped text.
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
                auto* drag = static_cast<QDragMoveEvent*>(event);
                if (DraggedFiles(drag->mimeData(), several_).isEmpty() ||
                    OverTargetOfOne(drag->position().toPoint())) {
                    return false;
                }
                drag->acceptProposedAction();
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                // The drop is tested afresh; nothing is remembered from the enter and move events
                // before it.
                const QStringList paths = DraggedFiles(drop->mimeData(), several_);
                if (paths.isEmpty() || OverTargetOfOne(drop->position().toPoint())) {
                    return false;
                }
                drop->acceptProposedAction();
                take_(paths);
                return true;
            }
            default:
                return false;
        }
    }

  private:
    // Several files over a control of this target that takes one file only (and so refused them)
    // are not taken here either.
    bool OverTargetOfOne(QPoint at) const {
        // Walks from the innermost child at the point up to the target, which is itself left out
        // so that a target of one file can take its own drops. Two files over a one-file field
        // inside a panel: the field refuses them, Qt offers them to the panel, and the field's
        // property makes the panel refuse too. Over bare panel childAt gives null and the drop is
        // taken.
        const auto* target = static_cast<const QWidget*>(parent());
        for (const QWidget* under = target->childAt(at); under != nullptr && under != target;
             under = under->parentWidget()) {
            // A widget without the property reads as false, so labels and buttons do not block the
            // drop.
            if (under->property(kTakesOneFile).toBool()) {
                return true;
            }
        }
        return false;
    }

    bool several_;
    std::function<void(const QStringList&)> take_;
};

}  // namespace

// These setters are static, which is why they work before the application object exists.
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
        // entryList gives bare names, hence filePath. Each file joins the same icon, from which Qt
        // picks the image that suits the size needed.
        icon.addFile(icons.filePath(name));
    }
    QGuiApplication::setWindowIcon(icon);
}

QString SystemFileDialogs::OpenFile(const QString& title, const QString& filter,
                                    const QString& start_path) {
    return QDir::toNativeSeparators(
        QFileDialog::getOpenFileName(parent_, title, start_path, filter));
}

QStringList SystemFileDialogs::OpenFiles(const QString& title, const QString& filter,
                                         const QString& start_path) {
    QStringList paths = QFileDialog::getOpenFileNames(parent_, title, start_path, filter);
    for (QString& path : paths) {
        path = QDir::toNativeSeparators(path);
    }
    return paths;
}

QString SystemFileDialogs::SaveFile(const QString& title, const QString& filter,
                                    const QString& start_path) {
    // QFileDialog asks before overwriting and adds no suffix unless told to.
    return QDir::toNativeSeparators(
        QFileDialog::getSaveFileName(parent_, title, start_path, filter));
}

QString SystemFileDialogs::ChooseFolder(const QString& title, const QString& start_path) {
    const QString folder = QFileDialog::getExistingDirectory(parent_, title, start_path);
    // Must come before the separator is added: a cancelled dialog would otherwise return a lone
    // separator, which names the root folder.
    if (folder.isEmpty()) {
        return {};
    }
    const QString native = QDir::toNativeSeparators(folder);
    // `/home/u/out` becomes `/home/u/out/`, while the root `/` already ends in a separator and
    // stays as it is.
    return native.endsWith(QDir::separator()) ? native : native + QDir::separator();
}

// The last argument makes No the default button; a result other than Yes counts as No.
bool SystemQuestions::AskYesNo(const QString& question) {
    return QMessageBox::question(parent_, texts::kAppTitle, question,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

Questions::Replace SystemQuestions::AskReplace(const QString& question, const QString& details) {
    QMessageBox box(QMessageBox::Question, texts::kAppTitle, question, QMessageBox::NoButton,
                    parent_);
    box.setDetailedText(details);
    // Replace and skip share the accept role, so the choice is told by comparing the clicked
    // button's pointer, not by exec()'s result.
    QPushButton* replace = box.addButton(texts::kReplaceAll, QMessageBox::AcceptRole);
    QPushButton* skip = box.addButton(texts::kSkipExisting, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QString(texts::kCancel), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    // With the escape button named, pressing Escape or closing the box counts as a click on
    // Cancel.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == replace) {
        return Replace::kReplaceAll;
    }
    return box.clickedButton() == skip ? Replace::kSkipExisting : Replace::kCancel;
}

void SystemUrlOpener::Open(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

// Qt runs the filter installed last first, so a second call for the same target would take drops
// ahead of the first one's callback.
void AcceptFileDrops(QWidget* target, bool several, std::function<void(const QStringList&)> take) {
    new FileDropFilter(target, several, std::move(take));  // owned by `target`
}

}  // namespace quillock
