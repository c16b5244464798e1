#include "desktop.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

#include "texts.h"

namespace quillock {

QString SystemFileDialogs::OpenFile(const QString& title, const QString& filter,
                                    const QString& start_path) {
    return QFileDialog::getOpenFileName(parent_, title, start_path, filter);
}

QString SystemFileDialogs::SaveFile(const QString& title, const QString& filter,
                                    const QString& start_path) {
    // QFileDialog asks before overwriting and adds no suffix unless told to.
    return QFileDialog::getSaveFileName(parent_, title, start_path, filter);
}

bool SystemQuestions::AskYesNo(const QString& question) {
    return QMessageBox::question(parent_, texts::kAppTitle, question,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void SystemUrlOpener::Open(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

}  // namespace quillock
