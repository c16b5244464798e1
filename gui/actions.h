// What the buttons, tabs and menu items of the main window do.
#pragma once

#include <QObject>
#include <QString>

#include "common/direction.h"
#include "common/outcome.h"
#include "main_window.h"
#include "settings.h"
#include "tool_runner.h"

namespace quillock {

class FileDialogs;
class UrlOpener;

// Trims every character of code 32 or less from both ends.
QString TrimControls(const QString& text);

// Connects itself to the window's controls and runs one action at a time. While an action runs
// (a dialog open, the console program running) further action requests are ignored, and a request
// to end the program is held until the action is over.
class Actions : public QObject {
    Q_OBJECT
  public:
    Actions(MainWindowState& state, RememberedFolders folders, QString settings_path,
            FileDialogs& dialogs, UrlOpener& urls, QString tool_path = DefaultToolPath());
    ~Actions() override;
    Actions(const Actions&) = delete;
    Actions& operator=(const Actions&) = delete;

    const RememberedFolders& folders() const { return folders_; }
    bool busy() const { return busy_; }

    void GenerateKeyFile();
    void RandomMode();
    void CustomMode();
    void CipherFile(Direction direction);  // Encrypt file or Decrypt file
    void About();
    void Exit();

  signals:
    // The program is to end now, with exit status 0.
    void quitRequested();

  private:
    // Marks the object busy for one action; on leaving, honours an end request made meanwhile.
    class ActionScope {
      public:
        explicit ActionScope(Actions& actions) : actions_(actions) { actions_.busy_ = true; }
        ~ActionScope();
        ActionScope(const ActionScope&) = delete;
        ActionScope& operator=(const ActionScope&) = delete;

      private:
        Actions& actions_;
    };

    void ConnectFilePanel(Direction direction);
    void Browse(QLineEdit* field, const QString& title, const QString& start_path);
    bool AllowClose();
    void Show(const QString& text);

    MainWindowState& state_;
    RememberedFolders folders_;
    QString settings_path_;
    FileDialogs& dialogs_;
    UrlOpener& urls_;
    QString tool_path_;
    bool busy_ = false;
    bool end_requested_ = false;
};

}  // namespace quillock
