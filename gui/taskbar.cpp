/*
 * Merges the progress bar's visibility and value, each followed job's outcome and an open question
 * into one taskbar state. Events, signals and SetAsking only set flags and call Schedule; Update
 * later derives the state from those flags and passes it on if it changed. The wrapper around the
 * questions sets the asking flag for as long as the inner call lasts.
 */
#include "taskbar.h"

#include <utility>

#include <QApplication>
#include <QEvent>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include "actions.h"
#include "main_window.h"

namespace quillock {

SystemTaskbarProgress::~SystemTaskbarProgress() = default;

void SystemTaskbarProgress::Show(TaskbarState state, int percent) {
    if (!window_) {
        return;
    }
    // Made on the first call, because winId() creates the native window if there is none yet.
    if (!button_) {
        button_ = std::make_unique<platform::TaskbarButton>(
            static_cast<std::uintptr_t>(window_->winId()));
    }
    // A refused call leaves the button as it was: the window's own bar still shows the job.
    static_cast<void>(button_->Show(state, percent));
}

TaskbarFollower::TaskbarFollower(MainWindowState& state, TaskbarProgress& taskbar)
    : state_(state), taskbar_(taskbar) {
    state_.progress_bar->installEventFilter(this);
    connect(state_.progress_bar, &QProgressBar::valueChanged, this, &TaskbarFollower::Schedule);
    qApp->installEventFilter(this);  // the user's presses and keys end an error's showing
}

TaskbarFollower::~TaskbarFollower() {
    qApp->removeEventFilter(this);
}

void TaskbarFollower::Follow(const Actions& actions) {
    connect(&actions, &Actions::jobEnded, this, &TaskbarFollower::JobEnded);
}

void TaskbarFollower::SetAsking(bool asking) {
    asking_ = asking;
    Schedule();
}

// ShowToParent and HideToParent tell of the bar's own showing and hiding, so minimising the window
// does not look like a job's end. Returning false lets the watched events go on to their
// receivers.
bool TaskbarFollower::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == state_.progress_bar &&
        (type == QEvent::ShowToParent || type == QEvent::HideToParent)) {
        running_ = type == QEvent::ShowToParent;
        if (running_) {
            failed_ = false;
            job_had_bar_ = true;
        }
        Schedule();
    } else if (failed_ && !asking_ &&
               (type == QEvent::MouseButtonPress || type == QEvent::KeyPress)) {
        failed_ = false;
        Schedule();
    }
    return false;
}

void TaskbarFollower::JobEnded(Outcome outcome) {
    // Only a job the bar showed; the bar is hidden by now, its value still the job's last.
    failed_ = std::exchange(job_had_bar_, false) && outcome != Outcome::kSuccess &&
              outcome != Outcome::kCancelled;
    Schedule();
}

void TaskbarFollower::Schedule() {
    if (!scheduled_) {
        scheduled_ = true;
        // Changes within one turn merge: values 41, 42 and 43 give one Update, with 43.
        QTimer::singleShot(0, this, &TaskbarFollower::Update);
    }
}

void TaskbarFollower::Update() {
    scheduled_ = false;
    TaskbarState state = TaskbarState::kNone;
    if (running_) {
        state = asking_ ? TaskbarState::kPaused : TaskbarState::kNormal;
    } else if (failed_) {
        state = TaskbarState::kError;
    }
    // A fixed 0 for kNone keeps value changes of a hidden bar from counting as news.
    const int percent = state == TaskbarState::kNone ? 0 : state_.progress_bar->value();
    if (state != shown_ || percent != shown_percent_) {
        shown_ = state;
        shown_percent_ = percent;
        taskbar_.Show(state, percent);
    }
}

bool TaskbarPausingQuestions::AskYesNo(const QString& question) {
    // This only schedules the pause, which reaches the button once the event loop runs while the
    // question is open.
    follower_.SetAsking(true);
    const bool yes = inner_.AskYesNo(question);
    follower_.SetAsking(false);
    return yes;
}

}  // namespace quillock
