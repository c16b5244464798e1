// The window program's contacts with the desktop, behind small interfaces that tests can script:
// the open and save file dialogs, opening a web page, and a yes-or-no question.
#pragma once

#include <QString>
#include <QUrl>

class QWidget;

namespace quillock {

class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    // The full path of an existing file the user picked, or the empty text when cancelled.
    virtual QString OpenFile(const QString& title, const QString& filter,
                             const QString& start_path) = 0;
    // The full path the user chose (overwriting confirmed, no extension added), or the empty text.
    virtual QString SaveFile(const QString& title, const QString& filter,
                             const QString& start_path) = 0;
};

class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    virtual void Open(const QUrl& url) = 0;
};

class Questions {
  public:
    virtual ~Questions() = default;
    // Puts a question the user answers with Yes or No; true for Yes. No is the default, and the
    // answer to a question dismissed without either.
    virtual bool AskYesNo(const QString& question) = 0;
};

// The desktop's standard file dialogs, modal over `parent`.
class SystemFileDialogs : public FileDialogs {
  public:
    explicit SystemFileDialogs(QWidget* parent) : parent_(parent) {}
    QString OpenFile(const QString& title, const QString& filter,
                     const QString& start_path) override;
    QString SaveFile(const QString& title, const QString& filter,
                     const QString& start_path) override;

  private:
    QWidget* parent_;
};

// A message box with Yes and No, modal over `parent`.
class SystemQuestions : public Questions {
  public:
    explicit SystemQuestions(QWidget* parent) : parent_(parent) {}
    bool AskYesNo(const QString& question) override;

  private:
    QWidget* parent_;
};

// The desktop's default web browser.
class SystemUrlOpener : public UrlOpener {
  public:
    void Open(const QUrl& url) override;
};

}  // namespace quillock
