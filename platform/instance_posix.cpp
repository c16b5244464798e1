#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <functional>

#include "instance.h"

namespace quillock::platform {
namespace {

// $XDG_RUNTIME_DIR when it is a folder of this user's that nobody else may enter.
std::string PrivateRuntimeFolder() {
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    struct stat info;  // filled by stat(); left unset, no memset call for it
    if (folder == nullptr || folder[0] != '/' || ::stat(folder, &info) != 0 ||
        !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        return {};
    }
    return folder;
}

// The display the program shows its windows on: one meeting point per display.
std::string DisplayName() {
    for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        if (const char* value = std::getenv(variable); value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    return {};
}

}  // namespace

InstancePlace SessionInstancePlace(const std::string& base_name) {
    const std::string folder = PrivateRuntimeFolder();
    if (folder.empty()) {
        return {};
    }
    // Display names hold ':' and may hold '/': a hash keeps the socket's name plain and short.
    const std::size_t display = std::hash<std::string>{}(DisplayName());
    char digits[24];
    char* const end = std::to_chars(digits, digits + sizeof digits, display, 16).ptr;
    return {folder, folder + '/' + base_name + '-' +
                        std::string(digits, static_cast<std::size_t>(end - digits))};
}

bool PeerIsThisUser(std::intptr_t descriptor) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           size == sizeof peer && peer.uid == ::geteuid();
}

void LetOthersTakeForeground() {}

}  // namespace quillock::platform
