// A window's button on the taskbar, showing the progress of the window's work: on Windows the
// shell's taskbar list (a bar in the button, coloured by state); elsewhere nothing, the call
// succeeding without effect.
#pragma once

#include <cstdint>
#include <memory>

namespace quillock::platform {

enum class TaskbarState {
    kNone,    // no bar: nothing runs
    kNormal,  // a job at work
    kPaused,  // a job held up by a question to the user
    kError,   // a job that failed
};

class TaskbarButton {
  public:
    // The button of the top-level window `window` (a native window handle; an HWND on Windows).
    explicit TaskbarButton(std::uintptr_t window);
    ~TaskbarButton();
    TaskbarButton(const TaskbarButton&) = delete;
    TaskbarButton& operator=(const TaskbarButton&) = delete;

    // Shows `state` and, unless it is kNone, `percent` (0 to 100) of the bar filled. False when the
    // system refused a call; the button then shows what it showed before, or nothing.
    bool Show(TaskbarState state, int percent);

  private:
    struct System;
    std::uintptr_t window_;
    std::unique_ptr<System> system_;  // the shell's object, made at the first call
};

}  // namespace quillock::platform
