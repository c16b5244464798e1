// The window program's contacts with the desktop: the open and save file dialogs, opening a web
// page and a yes-or-no question, behind small interfaces that tests can script; files dropped from
// a file manager.
#pragma once

#include <functional>

#include <QString>
#include <QUrl>

class QWidget;

namespace quillock {

// Names the program towards the desktop before its application object exists: application name
// and version, the desktop entry's id (the application id, reverse-DNS), which window systems use
// to find the entry and its icon for the window.
void SetApplicationNames();

// The window icon of every window, from the project's icon compiled into the program. Needs the
// application object.
void SetWindowIcon();

class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    // The full path of an existing file the user picked, or the empty text when cancelled. Paths
    // come with the system's separators ('\\' on Windows), as they are shown and remembered.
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

// Lets `target` take a file dropped on it, or on a control of it that takes no drops itself:
// `take` gets the file's path, with the system's separators. Only a drop of exactly one local file
// is taken; a text field then takes the path instead of inserting the file's URL, and keeps its own
// handling of other drops.
void AcceptFileDrops(QWidget* target, std::function<void(const QString&)> take);

}  // namespace quillock
