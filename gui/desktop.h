// The window program's contacts with the desktop: the open and save file dialogs, opening a web
// page and a yes-or-no question, behind small interfaces that tests can script; files dropped from
// a file manager.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>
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
    // The full paths of the existing files the user picked (one or more), or none when cancelled.
    virtual QStringList OpenFiles(const QString& title, const QString& filter,
                                  const QString& start_path) = 0;
    // The full path the user chose (overwriting confirmed, no extension added), or the empty text.
    virtual QString SaveFile(const QString& title, const QString& filter,
                             const QString& start_path) = 0;
    // The full path of an existing folder the user picked, ending in a separator, or the empty
    // text.
    virtual QString ChooseFolder(const QString& title, const QString& start_path) = 0;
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

    // What to do with outputs that exist already.
    enum class Replace { kReplaceAll, kSkipExisting, kCancel };
    // Asks with the buttons "Replace all", "Skip existing" and "Cancel"; Cancel is the default, and
    // the answer to a question dismissed without a choice.
    virtual Replace AskReplace(const QString& question, const QString& details) = 0;
};

// The desktop's standard file dialogs, modal over `parent`.
class SystemFileDialogs : public FileDialogs {
  public:
    explicit SystemFileDialogs(QWidget* parent) : parent_(parent) {}
    QString OpenFile(const QString& title, const QString& filter,
                     const QString& start_path) override;
    QStringList OpenFiles(const QString& title, const QString& filter,
                          const QString& start_path) override;
    QString SaveFile(const QString& title, const QString& filter,
                     const QString& start_path) override;
    QString ChooseFolder(const QString& title, const QString& start_path) override;

  private:
    QWidget* parent_;
};

// A message box with Yes and No, modal over `parent`.
class SystemQuestions : public Questions {
  public:
    explicit SystemQuestions(QWidget* parent) : parent_(parent) {}
    bool AskYesNo(const QString& question) override;
    Replace AskReplace(const QString& question, const QString& details) override;

  private:
    QWidget* parent_;
};

// The desktop's default web browser.
class SystemUrlOpener : public UrlOpener {
  public:
    void Open(const QUrl& url) override;
};

// Lets `target` take files dropped on it, or on a control of it that takes no drops itself: `take`
// gets their paths, with the system's separators, in the order dragged. Only a drop of local files
// is taken, and with `several` false only one of exactly one; a text field then takes the paths
// instead of inserting the files' URLs, and keeps its own handling of other drops.
void AcceptFileDrops(QWidget* target, bool several, std::function<void(const QStringList&)> take);

}  // namespace quillock
