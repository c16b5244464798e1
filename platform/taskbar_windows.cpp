// Windows: the shell's taskbar list (ITaskbarList3), made on the window's thread, where the window
// program's toolkit has initialised COM.
#include <windows.h>

#include <shobjidl.h>

#include "taskbar.h"

namespace quillock::platform {
namespace {

// COM objects are counted, so the pointer gives back its reference instead of deleting the object.
struct ReleaseInterface {
    void operator()(IUnknown* object) const { object->Release(); }
};
using TaskbarList = std::unique_ptr<ITaskbarList3, ReleaseInterface>;

TBPFLAG FlagOf(TaskbarState state) {
    switch (state) {
        case TaskbarState::kNormal:
            return TBPF_NORMAL;
        case TaskbarState::kPaused:
            return TBPF_PAUSED;
        case TaskbarState::kError:
            return TBPF_ERROR;
        // Leaves the switch for the return below, which also covers a value outside the
        // enumeration.
        case TaskbarState::kNone:
            break;
    }
    return TBPF_NOPROGRESS;
}

TaskbarList MakeTaskbarList() {
    void* made = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ITaskbarList3, &made)) ||
        made == nullptr) {
        return nullptr;
    }
    // Owned before HrInit runs, so that a list which fails to initialise is released too. The
    // shell's interface requires HrInit before its other methods.
    TaskbarList list(static_cast<ITaskbarList3*>(made));
    return SUCCEEDED(list->HrInit()) ? std::move(list) : nullptr;
}

}  // namespace

// Defined here so that the header needs no shell types.
struct TaskbarButton::System {
    TaskbarList list;
};

TaskbarButton::TaskbarButton(std::uintptr_t window) : window_(window) {}

// Must stand after the definition of System, because unique_ptr needs the complete type to destroy
// it.
TaskbarButton::~TaskbarButton() = default;

bool TaskbarButton::Show(TaskbarState state, int percent) {
    if (!system_) {
        // Made once, even when no list could be had: the null list is kept, so later calls return
        // false without trying again.
        system_ = std::make_unique<System>(System{MakeTaskbarList()});
    }
    ITaskbarList3* list = system_->list.get();
    if (list == nullptr) {
        return false;
    }
    const auto window = reinterpret_cast<HWND>(window_);
    if (state != TaskbarState::kNone) {
        // Clamped to the bar's range: -5 gives 0 and 140 gives 100.
        const auto done = static_cast<ULONGLONG>(percent < 0 ? 0 : percent > 100 ? 100 : percent);
        if (FAILED(list->SetProgressValue(window, done, 100))) {
            return false;
        }
    }
    // The state comes after the value, so a refused value leaves the state as it was. For kNone
    // only this call is made, and it takes the bar away.
    return SUCCEEDED(list->SetProgressState(window, FlagOf(state)));
}

}  // namespace quillock::platform
