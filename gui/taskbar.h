// The window's taskbar button showing what its progress bar shows: the bar of a running encryption
// or decryption, held (paused) while the question whether to quit is open, an error after a job
// that failed until the user does something in the window, nothing otherwise.
#pragma once

#include <memory>

#include <QObject>
#include <QPointer>

#include "common/outcome.h"
#include "desktop.h"
#include "platform/taskbar.h"

class QWidget;

namespace quillock {

class Actions;
struct MainWindowState;

using platform::TaskbarState;

// Where the taskbar's state goes; tests record it.
class TaskbarProgress {
  public:
    virtual ~TaskbarProgress() = default;
    // `percent` (0 to 100) matters for every state but kNone.
    virtual void Show(TaskbarState state, int percent) = 0;
};

// The system's taskbar button of `window` (a top-level window), reached once it has one.
class SystemTaskbarProgress : public TaskbarProgress {
  public:
    explicit SystemTaskbarProgress(QWidget* window) : window_(window) {}
    ~SystemTaskbarProgress() override;
    void Show(TaskbarState state, int percent) override;

  private:
    QPointer<QWidget> window_;
    std::unique_ptr<platform::TaskbarButton> button_;
};

// Follows the window's progress bar (shown for a job with progress, its value) and the outcome of
// each job, and tells `taskbar` when what it should show changes: once per turn of the event loop
// at most, never the same twice in a row.
class TaskbarFollower : public QObject {
    Q_OBJECT
  public:
    TaskbarFollower(MainWindowState& state, TaskbarProgress& taskbar);
    ~TaskbarFollower() override;
    TaskbarFollower(const TaskbarFollower&) = delete;
    TaskbarFollower& operator=(const TaskbarFollower&) = delete;

    // Takes each job's outcome from `actions`.
    void Follow(const Actions& actions);
    // A question to the user is open (true) or answered (false).
    void SetAsking(bool asking);

  private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void JobEnded(Outcome outcome);
    void Schedule();
    void Update();

    MainWindowState& state_;
    TaskbarProgress& taskbar_;
    bool running_ = false;  // the progress bar is shown
    bool asking_ = false;
    bool job_had_bar_ = false;  // the running job, or the one just ended, showed the bar
    bool failed_ = false;  // the last job with progress failed, and the user has not acted since
    bool scheduled_ = false;
    TaskbarState shown_ = TaskbarState::kNone;
    int shown_percent_ = 0;
};

// Questions put by `inner`, the taskbar's bar held while each is open.
class TaskbarPausingQuestions : public Questions {
  public:
    TaskbarPausingQuestions(Questions& inner, TaskbarFollower& follower)
        : inner_(inner), follower_(follower) {}
    bool AskYesNo(const QString& question) override;
    Replace AskReplace(const QString& question, const QString& details) override {
        return inner_.AskReplace(question, details);  // asked before the job: no bar to hold
    }

  private:
    Questions& inner_;
    TaskbarFollower& follower_;
};

}  // namespace quillock
