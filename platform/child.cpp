// What a child's channels are on every system; how they are made, handed over and watched is in
// child_<system>.cpp.
#include "child.h"

namespace quillock::platform {

void ChildChannels::CloseChildEnds() {
    progress_write_.Close();
    secrets_read_.Close();
}

}  // namespace quillock::platform
