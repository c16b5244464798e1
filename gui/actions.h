// What the panels' requests, the menu items and Cancel lead to: dialogs, jobs and the remembered
// folders.
#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "batch.h"
#include "command_line.h"
#include "common/direction.h"
#include "common/outcome.h"
#include "job.h"
#include "main_window.h"
#include "settings.h"

namespace quillock {

class FileDialogs;
class Questions;
class UrlOpener;

// Trims every character of code 32 or less from both ends.
QString TrimControls(const QString& text);

// Connects itself to the panels and the frame's menu items and Cancel button, and runs one action
// at a time. While a dialog is open further action requests (drops included) are ignored and a
// request to end the program is held until it closes. A job (one run of the console program)
// goes on while the window handles events, its panels disabled: an encryption or decryption shows
// its progress and can be cancelled (the Cancel button, Esc), and a request to end the program
// asks whether to cancel it first; a key generation takes a moment, and an end request waits for
// it. With several files in the input field, encryption and decryption are one job of several
// runs (batch.h), saved into a folder the user chooses.
class Actions : public QObject {
    Q_OBJECT
  public:
    // The kinds of job, each with its own status messages.
    enum JobKind { kKeyGeneration, kEncryption, kDecryption, kJobKindCount };

    Actions(MainWindowState& state, RememberedFolders folders, QString settings_path,
            FileDialogs& dialogs, UrlOpener& urls, Questions& questions,
            QString tool_path = DefaultToolPath());
    ~Actions() override;
    Actions(const Actions&) = delete;
    Actions& operator=(const Actions&) = delete;

    const RememberedFolders& folders() const { return folders_; }
    // A dialog is open or a job runs.
    bool busy() const { return busy_ || JobRunning(); }
    bool JobRunning() const { return job_ != nullptr || batch_ != nullptr; }

    // Opens the requested tab, its key file field filled and the request's files joined to those
    // in its input field (folders refused with a status text), the keyboard at the first field
    // left to fill. While a dialog is open or a job runs the request waits (the status line says
    // so during a job) and is applied when the window is free again.
    void OpenAsRequested(const StartRequest& request);

    void GenerateKeyFile();
    void RandomMode();
    void CustomMode();
    void CipherFile(Direction direction);  // Encrypt file or Decrypt file
    void About();
    void Exit();
    void CancelJob();  // an encryption or decryption; key generation cannot be cancelled

  signals:
    // The program is to end now, with exit status 0.
    void quitRequested();
    // A job has ended and its outcome is shown.
    void jobEnded();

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

    void ConnectFilePanel(FilePanel* panel);
    void Browse(FilePanel* panel, FilePanel::Field field);
    void TakeDrop(FilePanel* panel, FilePanel::Field field, const QStringList& paths);
    // `paths` without the folders among them, which the status line names.
    QStringList WithoutFolders(const QStringList& paths);
    void ApplyRequest(const StartRequest& request);
    void ApplyHeldRequests();
    QString& RememberedFolderOf(Direction direction);
    // Several inputs: the folder dialog, the replace question, then the runs.
    void CipherFiles(Direction direction, const FileRequest& request);
    void StartBatch(std::unique_ptr<Batch> batch);
    void BatchFinished();
    // The status while a job runs, with a word on the requests waiting for it.
    void ShowRunning(const QString& text);
    // Starts `job`, which works on the file `worked_on` (its input, or the key file it writes) and
    // saves `saved_path`; the status line says what it does until it ends.
    void StartJob(std::unique_ptr<Job> job, JobKind kind, const QString& worked_on,
                  const QString& saved_path);
    void JobFinished(Outcome outcome);
    // Whether the program may end at once; otherwise the request is held, or refused.
    bool MayEndNow();
    bool AllowClose();
    // Shows `text` in the status line; an empty text leaves the line as it is.
    void Show(const QString& text);

    MainWindowState& state_;
    RememberedFolders folders_;
    QString settings_path_;
    FileDialogs& dialogs_;
    UrlOpener& urls_;
    Questions& questions_;
    QString tool_path_;
    bool busy_ = false;
    bool end_requested_ = false;
    std::unique_ptr<Job> job_;
    std::unique_ptr<Batch> batch_;
    QString batch_folder_;            // where the batch saves its files
    std::vector<StartRequest> held_;  // arrived while busy
    QString running_text_;            // what the job does, without the word on held requests
    JobKind job_kind_ = kKeyGeneration;
    QString job_path_;           // the file the job saves
    QString status_before_job_;  // shown again when the job ends without a text of its own
};

}  // namespace quillock
