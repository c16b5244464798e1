// What one window per desktop session needs of the system: a place only this user can reach for
// the session's meeting point, the session's name, who is at the other end of a local connection,
// and leave for a later start to bring the running window to the front.
#pragma once

#include <cstdint>
#include <string>

namespace quillock::platform {

// Where the session's meeting point lives. `folder` is a folder only this user can enter, for the
// lock file that settles which start serves (empty: no such folder, so no meeting point: every
// start opens its own window). `name` is the local server's name: on POSIX systems a socket path
// in $XDG_RUNTIME_DIR (owned by the user, mode 0700), named after the display; on Windows a pipe
// name holding the user's SID and the logon session's id.
struct InstancePlace {
    std::string folder;
    std::string name;
};
InstancePlace SessionInstancePlace(const std::string& base_name);

// True when the process at the other end of the connected local socket `descriptor` (a socket
// descriptor on POSIX systems, a pipe handle on Windows) runs as this user.
bool PeerIsThisUser(std::intptr_t descriptor);

// Lets the process a request is handed to take the foreground (Windows refuses it to a process
// the user did not just start); nothing elsewhere.
void LetOthersTakeForeground();

}  // namespace quillock::platform
