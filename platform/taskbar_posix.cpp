// POSIX desktops: no taskbar progress; the window's own bar is all there is.
#include "taskbar.h"

namespace quillock::platform {

struct TaskbarButton::System {};

TaskbarButton::TaskbarButton(std::uintptr_t window) : window_(window) {}

TaskbarButton::~TaskbarButton() = default;

bool TaskbarButton::Show(TaskbarState, int) {
    return true;
}

}  // namespace quillock::platform
