/*
 * Works out a place name that belongs to one user in one logon session, and tells whether the
 * process at the other end of a named pipe runs as that same user. Both rest on the token user of
 * a process: its SID goes into the name as text, and the peer's SID is compared with our own. The
 * peer is found from the pipe handle by its process id, then opened and its token read. A failed
 * system call gives an empty place or the answer false.
 */
#include <windows.h>

#include <sddl.h>

#include <memory>
#include <vector>

#include "instance.h"
#include "text_windows.h"

namespace quillock::platform {
namespace {

struct CloseHandleOf {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, CloseHandleOf>;

// The token user of `process`, as the bytes of its TOKEN_USER; empty when it cannot be read.
std::vector<unsigned char> TokenUserOf(HANDLE process) {
    HANDLE token = nullptr;
    if (::OpenProcessToken(process, TOKEN_QUERY, &token) == 0) {
        return {};
    }
    // Closes the token on each return below, the failing ones included.
    const OwnedHandle owned(token);
    // The first call has no buffer and serves only to learn the size; the second fills a buffer of
    // that size.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size == 0 || ::GetTokenInformation(token, TokenUser, user.data(), size, &size) == 0) {
        return {};
    }
    return user;
}

// The returned pointer leads into the bytes of `user`, so the vector must be non-empty and must
// outlive it.
PSID SidOf(std::vector<unsigned char>& user) {
    return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

std::string OwnSidText() {
    std::vector<unsigned char> user = TokenUserOf(::GetCurrentProcess());
    wchar_t* text = nullptr;
    if (user.empty() || ::ConvertSidToStringSidW(SidOf(user), &text) == 0) {
        return {};
    }
    // The text is copied out first, because the system allocated it and LocalFree takes it back.
    std::string sid = Narrow(text);
    ::LocalFree(text);
    return sid;
}

// The process at the other end of the pipe `pipe`, whichever end this one is.
DWORD PeerProcessId(HANDLE pipe) {
    DWORD flags = 0;
    ULONG id = 0;
    if (::GetNamedPipeInfo(pipe, &flags, nullptr, nullptr, nullptr) == 0) {
        return 0;
    }
    // The flag describes our own end: holding the server end, we ask for the client's id, and the
    // other way round.
    const BOOL found = (flags & PIPE_SERVER_END) != 0 ? ::GetNamedPipeClientProcessId(pipe, &id)
                                                      : ::GetNamedPipeServerProcessId(pipe, &id);
    return found != 0 ? id : 0;
}

}  // namespace

InstancePlace SessionInstancePlace(const std::string& base_name) {
    DWORD session = 0;
    const std::string sid = OwnSidText();
    wchar_t temp[MAX_PATH + 1] = {};
    // On success the length leaves out the terminating null; a larger value than MAX_PATH means
    // the path did not fit and `temp` is not to be used.
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    if (sid.empty() || ::ProcessIdToSessionId(::GetCurrentProcessId(), &session) == 0 ||
        length == 0 || length > MAX_PATH) {
        return {};
    }
    // With base name "app" in session 2 the name reads "app-", the SID, "-2", so two sessions of
    // one user get different names.
    return {Narrow(std::wstring_view(temp, length)),
            base_name + '-' + sid + '-' + std::to_string(session)};
}

bool PeerIsThisUser(std::intptr_t descriptor) {
    const DWORD id = PeerProcessId(reinterpret_cast<HANDLE>(descriptor));
    // Id 0 stands for a failed lookup and is not opened. The limited query right is enough to open
    // the process's token.
    const OwnedHandle peer(id == 0 ? nullptr
                                   : ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!peer) {
        return false;
    }
    std::vector<unsigned char> theirs = TokenUserOf(peer.get());
    std::vector<unsigned char> ours = TokenUserOf(::GetCurrentProcess());
    // The empty checks come first, since SidOf would read through an empty buffer; an unreadable
    // token on either side counts as another user.
    return !theirs.empty() && !ours.empty() && ::EqualSid(SidOf(theirs), SidOf(ours)) != 0;
}

// The system grants this only while the calling process may itself set the foreground window; the
// result is ignored.
void LetOthersTakeForeground() {
    ::AllowSetForegroundWindow(ASFW_ANY);
}

}  // namespace quillock::platform
