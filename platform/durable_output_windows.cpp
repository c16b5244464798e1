// Windows: a hidden temporary file in the target's folder, marked for deletion from the moment it
// is made (so a run that dies leaves nothing: the system deletes the file when the process's
// handles close), unmarked just before MoveFileExW gives it the target's name in one step,
// written through to the disk before the call returns. A run ended outright between the unmarking
// and the move leaves the hidden file; the next run for the target removes it, as no live run
// holds it open.
#include <windows.h>
// After windows.h, which they build on.
#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <cwchar>
#include <optional>
#include <string_view>
#include <vector>

#include "durable_output.h"
#include "text_windows.h"

namespace quillock::platform {
namespace {

// The temporary file being written, for the ending handler (another thread): its path, valid
// while the flag is set.
wchar_t pending_path[32768];
std::atomic<bool> pending{false};

// Held from just before a temporary file is made until it is marked for deletion and known to
// the handler: an ending that came in between would otherwise find no pending file, and the
// file, not yet marked, would stay behind when the process ends.
SRWLOCK making_lock = SRWLOCK_INIT;

class MakingTemporary {
  public:
    MakingTemporary() { ::AcquireSRWLockExclusive(&making_lock); }
    ~MakingTemporary() { ::ReleaseSRWLockExclusive(&making_lock); }
    MakingTemporary(const MakingTemporary&) = delete;
    MakingTemporary& operator=(const MakingTemporary&) = delete;
};

void SetPendingTemporary(const std::wstring& path) {
    pending.store(false);
    if (path.empty() || path.size() >= std::size(pending_path)) {
        return;
    }
    std::wmemcpy(pending_path, path.c_str(), path.size() + 1);
    pending.store(true);
}

struct PathParts {
    std::wstring folder;
    std::wstring name;
};

// A full path split into its folder and its last component; nothing for a path of a folder's form.
std::optional<PathParts> Split(const std::wstring& full) {
    const std::size_t slash = full.rfind(L'\\');
    if (slash == std::wstring::npos) {
        return std::nullopt;
    }
    PathParts parts{full.substr(0, slash), full.substr(slash + 1)};
    if (parts.folder.empty() || parts.folder.back() == L':') {
        parts.folder += L'\\';  // a drive's root folder keeps its backslash
    }
    if (!NamesAFile(Narrow(parts.name))) {
        return std::nullopt;
    }
    return parts;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    return folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

bool MarkForDeletion(HANDLE handle, bool marked) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = marked ? TRUE : FALSE;
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                        sizeof disposition) != 0;
}

std::optional<FileIdentity> IdentityOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle, &info) == 0) {
        return std::nullopt;
    }
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// Who the process runs as: its user, and the owner it gives the objects it makes (the same, or
// the Administrators of an elevated run). Empty SIDs when they cannot be told.
class Caller {
  public:
    Caller() {
        HANDLE token = nullptr;
        if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0) {
            return;
        }
        DWORD size = 0;
        if (::GetTokenInformation(token, TokenUser, user_, sizeof user_, &size) == 0) {
            user_[0] = 0;
        }
        if (::GetTokenInformation(token, TokenOwner, owner_, sizeof owner_, &size) == 0) {
            owner_[0] = 0;
        }
        ::CloseHandle(token);
    }

    PSID user() const {
        return user_[0] != 0 ? reinterpret_cast<const TOKEN_USER*>(user_)->User.Sid : nullptr;
    }
    // Whether `sid` is the caller: its user, or the owner it gives what it makes.
    bool Is(PSID sid) const {
        const PSID owner =
            owner_[0] != 0 ? reinterpret_cast<const TOKEN_OWNER*>(owner_)->Owner : nullptr;
        return sid != nullptr && ((user() != nullptr && ::EqualSid(sid, user()) != 0) ||
                                  (owner != nullptr && ::EqualSid(sid, owner) != 0));
    }

  private:
    alignas(TOKEN_USER) unsigned char user_[256] = {};
    alignas(TOKEN_OWNER) unsigned char owner_[256] = {};
};

// The user the process runs as, as a SID string; empty when it cannot be told.
std::wstring ProcessUser() {
    const Caller caller;
    wchar_t* text = nullptr;
    std::wstring sid;
    if (caller.user() != nullptr && ::ConvertSidToStringSidW(caller.user(), &text) != 0) {
        sid = text;
        ::LocalFree(text);
    }
    return sid;
}

// A security descriptor the system gave, freed with it.
struct SecurityOf {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    bool found = false;

    SecurityOf(const SecurityOf&) = delete;
    SecurityOf& operator=(const SecurityOf&) = delete;
    explicit SecurityOf(HANDLE handle) {
        found = ::GetSecurityInfo(handle, SE_FILE_OBJECT,
                                  OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                  nullptr, &dacl, nullptr, &descriptor) == ERROR_SUCCESS;
    }
    ~SecurityOf() {
        if (descriptor != nullptr) {
            ::LocalFree(descriptor);
        }
    }
};

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
    return ::IsWellKnownSid(sid, type) != 0;
}

// Whether an account other than the caller, the folder's owner and the system may add names to
// the folder whose security this is: its access list lets someone else add a file or a folder,
// or change the list. No list at all lets everyone.
bool OthersMayAddNames(const SecurityOf& folder, const Caller& caller) {
    if (!folder.found) {
        return true;  // what cannot be told is taken for shared
    }
    if (folder.dacl == nullptr) {
        return true;
    }
    constexpr ACCESS_MASK kAdds = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | GENERIC_WRITE |
                                  GENERIC_ALL | WRITE_DAC | WRITE_OWNER;
    for (DWORD i = 0; i < folder.dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (::GetAce(folder.dacl, i, &entry) == 0) {
            return true;
        }
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
            (allowed->Header.AceFlags & INHERIT_ONLY_ACE) != 0 || (allowed->Mask & kAdds) == 0) {
            continue;
        }
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        const bool trusted =
            caller.Is(sid) || (folder.owner != nullptr && ::EqualSid(sid, folder.owner) != 0) ||
            IsWellKnown(sid, WinLocalSystemSid) || IsWellKnown(sid, WinBuiltinAdministratorsSid);
        if (!trusted) {
            return true;
        }
    }
    return false;
}

// The security of a private file: the user who makes it owns it; the user and the system (SYSTEM,
// the Administrators) may use it, nobody else.
class PrivateSecurity {
  public:
    PrivateSecurity() {
        const std::wstring user = ProcessUser();
        const std::wstring text =
            L"O:" + user + L"D:P(A;;FA;;;" + user + L")(A;;FA;;;SY)(A;;FA;;;BA)";
        made_ = !user.empty() && ::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                                     text.c_str(), SDDL_REVISION_1, &descriptor_, nullptr) != 0;
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    PrivateSecurity(const PrivateSecurity&) = delete;
    PrivateSecurity& operator=(const PrivateSecurity&) = delete;
    ~PrivateSecurity() {
        if (made_) {
            ::LocalFree(descriptor_);
        }
    }
    SECURITY_ATTRIBUTES* get() { return made_ ? &attributes_ : nullptr; }

  private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
    bool made_ = false;
};

}  // namespace

struct OutputPlace::State {
    TargetKind kind = TargetKind::kUnusable;
    std::wstring target;  // the full path of the target (long form), links followed
    std::wstring folder;  // its folder
    std::wstring name;    // its name in the folder
    DWORD existing_attributes = 0;
    std::optional<FileIdentity> existing;  // kRegular: the file as found
    File owned;                            // what the place opened: a device, or the temporary file
    std::wstring temporary;                // the temporary file's full path, while it has one
    bool marked = false;                   // the temporary file goes when its handle closes

    void Resolve(const std::string& path);
    bool LookAtExisting(HANDLE handle);
    void PlaceAt(const std::wstring& full);
    bool Unmark();
    Step Move(bool replace);
};

void OutputPlace::State::PlaceAt(const std::wstring& full) {
    const std::optional<PathParts> parts = Split(full);
    kind = TargetKind::kUnusable;
    if (!parts) {
        return;
    }
    folder = ExtendedForm(parts->folder);
    name = parts->name;
    target = Join(folder, name);
    kind = TargetKind::kNothing;
}

// An existing file, folder or device, opened through any links: what it is and where.
bool OutputPlace::State::LookAtExisting(HANDLE handle) {
    const DWORD type = ::GetFileType(handle);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        kind = TargetKind::kDevice;
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (type != FILE_TYPE_DISK || ::GetFileInformationByHandle(handle, &info) == 0) {
        return false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        kind = TargetKind::kFolder;
        return true;
    }
    wchar_t real[32768];
    const DWORD length = ::GetFinalPathNameByHandleW(handle, real, std::size(real), 0);
    if (length == 0 || length >= std::size(real)) {
        return false;
    }
    std::wstring full(real, length);
    if (full.starts_with(L"\\\\?\\UNC\\")) {
        full = L"\\\\" + full.substr(8);
    } else if (full.starts_with(L"\\\\?\\")) {
        full = full.substr(4);
    }
    PlaceAt(full);
    if (kind == TargetKind::kNothing) {
        kind = TargetKind::kRegular;
        existing_attributes = info.dwFileAttributes;
        existing = IdentityOf(handle);
    }
    return true;
}

namespace {

// Whether the reparse point (a symbolic link, a junction) at `path` may be followed: one that
// belongs to the caller or to the folder's owner, or one in a folder that nobody else may add names
// to.
bool MayFollowLink(const std::wstring& path) {
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const Caller caller;
    const HANDLE link =
        ::CreateFileW(path.c_str(), READ_CONTROL, kShare, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const SecurityOf own(link);
    std::wstring folder_path = path.substr(0, path.rfind(L'\\'));
    if (folder_path.ends_with(L':')) {
        folder_path += L'\\';  // a drive's root folder, not the drive
    }
    const HANDLE folder = ::CreateFileW(folder_path.c_str(), READ_CONTROL, kShare, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const SecurityOf shared(folder);
    for (const HANDLE handle : {link, folder}) {
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
        }
    }
    const bool trusted =
        own.found && (caller.Is(own.owner) ||
                      (shared.owner != nullptr && ::EqualSid(own.owner, shared.owner) != 0));
    return trusted || !OthersMayAddNames(shared, caller);
}

bool IsReparsePoint(HANDLE handle) {
    FILE_BASIC_INFO basic{};
    return ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0 &&
           (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

void OutputPlace::State::Resolve(const std::string& path) {
    const std::wstring full = FullPath(Wide(path));
    kind = TargetKind::kUnusable;
    if (full.empty()) {
        return;
    }
    if (full.starts_with(L"\\\\.\\")) {
        // NUL, CON, COM1 and the like, and the system's device names: written as they are.
        target = full;
        kind = TargetKind::kDevice;
        return;
    }
    const std::wstring long_path = ExtendedForm(full);
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle =
        ::CreateFileW(long_path.c_str(), FILE_READ_ATTRIBUTES, kShare, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE && IsReparsePoint(handle)) {
        ::CloseHandle(handle);
        if (!MayFollowLink(long_path)) {
            return;  // a stranger's link in a folder that others may add names to
        }
        handle = ::CreateFileW(long_path.c_str(), FILE_READ_ATTRIBUTES, kShare, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    }
    if (handle != INVALID_HANDLE_VALUE) {
        target = long_path;
        if (!LookAtExisting(handle)) {
            kind = TargetKind::kUnusable;
        }
        ::CloseHandle(handle);
        return;
    }
    // Nothing there: a new file, in a folder that exists. A name that is there but cannot be
    // opened (a dangling link, say) is not replaced.
    if (::GetLastError() != ERROR_FILE_NOT_FOUND ||
        ::GetFileAttributesW(long_path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return;
    }
    PlaceAt(full);
    const DWORD folder_attributes = ::GetFileAttributesW(folder.c_str());
    if (kind == TargetKind::kNothing && (folder_attributes == INVALID_FILE_ATTRIBUTES ||
                                         (folder_attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)) {
        kind = TargetKind::kUnusable;
    }
}

OutputPlace::OutputPlace(const std::string& path) : state_(std::make_unique<State>()) {
    state_->Resolve(path);
    kind_ = state_->kind;
    name_ = Narrow(state_->name);
}

OutputPlace::~OutputPlace() {
    DropTemporary();
}

// A read-only file is not the caller's to replace, nor one its security keeps the caller from
// writing.
bool OutputPlace::MayWriteTarget() const {
    const State& s = *state_;
    if ((s.existing_attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return false;
    }
    const HANDLE handle = ::CreateFileW(s.target.c_str(), FILE_WRITE_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return ::GetLastError() != ERROR_ACCESS_DENIED;
    }
    ::CloseHandle(handle);
    return true;
}

// Consoles and pipes have no identity to tell; a device's name is not opened to look.
std::optional<FileIdentity> OutputPlace::TargetIdentity() const {
    return state_->kind == TargetKind::kRegular ? state_->existing : std::nullopt;
}

NativeHandle OutputPlace::OpenAsItIs() {
    State& s = *state_;
    if (s.kind != TargetKind::kDevice) {
        return kNoHandle;
    }
    s.owned = File(FromHandle(::CreateFileW(s.target.c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr)));
    if (!s.owned) {
        return kNoHandle;
    }
    as_it_is_durable_ = ::GetFileType(ToHandle(s.owned.get())) == FILE_TYPE_DISK;
    return s.owned.get();
}

// Windows has no file without a name.
Step OutputPlace::CreateUnnamed(OutputAccess) {
    return Step::kUnsupported;
}

// Hidden, and marked for deletion before the ending handler may look.
Step OutputPlace::CreateHidden(const std::string& hidden, OutputAccess access) {
    State& s = *state_;
    PrivateSecurity private_security;
    SECURITY_ATTRIBUTES* security =
        access == OutputAccess::kPrivate ? private_security.get() : nullptr;
    if (access == OutputAccess::kPrivate && security == nullptr) {
        return Step::kFailed;
    }
    const MakingTemporary making;
    const std::wstring path = Join(s.folder, Wide(hidden));
    s.owned = File(FromHandle(::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE,
                                            FILE_SHARE_READ | FILE_SHARE_DELETE, security,
                                            CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr)));
    if (!s.owned) {
        return ::GetLastError() == ERROR_FILE_EXISTS ? Step::kTaken : Step::kFailed;
    }
    s.temporary = path;
    SetPendingTemporary(s.temporary);
    s.marked = MarkForDeletion(ToHandle(s.owned.get()), true);
    if (!s.marked) {
        DropTemporary();
        return Step::kFailed;
    }
    return Step::kDone;
}

namespace {

// Removes the file at `path` if no run has it open. Opened without sharing anything, it opens
// only while no other handle to it is open; a live run holds its temporary open from the moment
// it is made (CreateFileW makes and opens it in one step), however its process ends the handle
// goes with it.
void RemoveIfUnheld(const std::wstring& path, const Caller& caller) {
    const HANDLE handle = ::CreateFileW(path.c_str(), DELETE | READ_CONTROL, 0, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return;
    }
    // Only the caller's own: another account's file of the same form stays.
    const SecurityOf security(handle);
    if (security.found && caller.Is(security.owner)) {
        MarkForDeletion(handle, true);
    }
    ::CloseHandle(handle);
}

}  // namespace

void OutputPlace::RemoveStaleTemporaries() {
    const State& s = *state_;
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = Join(s.folder, L".*.tmp");
    const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    std::vector<std::wstring> stale;
    constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    do {
        if ((found.dwFileAttributes & kNotAFile) == 0 &&
            IsHiddenNameFor(Narrow(found.cFileName), name_)) {
            stale.push_back(Join(s.folder, found.cFileName));
        }
    } while (::FindNextFileW(search, &found) != 0);
    ::FindClose(search);
    const Caller caller;
    for (const std::wstring& path : stale) {
        RemoveIfUnheld(path, caller);
    }
}

NativeHandle OutputPlace::temporary() const {
    return state_->owned ? state_->owned.get() : kNoHandle;
}

void OutputPlace::StartWriteback(std::uint64_t, std::uint64_t) {
    // The cache manager writes behind on its own; FlushFileBuffers waits for the rest.
}

bool SyncFile(NativeHandle handle) {
    return ::FlushFileBuffers(ToHandle(handle)) != 0;
}

std::optional<FileIdentity> OutputPlace::TemporaryIdentity() const {
    return IdentityOf(ToHandle(state_->owned.get()));
}

// Before the temporary file takes the target's name: it keeps the old file's hidden and system
// marks, is hidden no longer itself, and stays when its handle closes.
bool OutputPlace::State::Unmark() {
    const HANDLE handle = ToHandle(owned.get());
    FILE_BASIC_INFO basic{};
    basic.FileAttributes =
        existing_attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (basic.FileAttributes == 0) {
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    if (::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) == 0 ||
        !MarkForDeletion(handle, false)) {
        return false;
    }
    marked = false;
    return true;
}

// A file that anyone has open cannot be replaced: the call fails while, say, another run looks
// at the target for a moment before it writes its own (or a virus scanner reads it). Such a
// refusal is tried again for up to a second. A temporary file not named is marked again.
Step OutputPlace::State::Move(bool replace) {
    if (!Unmark()) {
        return Step::kFailed;
    }
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    for (int attempt = 0; ::MoveFileExW(temporary.c_str(), target.c_str(), flags) == 0; ++attempt) {
        const DWORD error = ::GetLastError();
        if (!replace || attempt == 100 ||
            (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
            marked = MarkForDeletion(ToHandle(owned.get()), true);
            const bool taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
            return !replace && taken ? Step::kTaken : Step::kFailed;
        }
        ::Sleep(10);
    }
    temporary.clear();
    pending.store(false);
    return Step::kDone;
}

Step OutputPlace::NameNew() {
    return state_->Move(false);
}

// The temporary file has a name already: `hidden` is for unnamed ones.
Step OutputPlace::Replace(const std::string&) {
    return state_->Move(true);
}

bool OutputPlace::CloseOutput() {
    return state_->owned.Close();
}

// MOVEFILE_WRITE_THROUGH returned once the name was on the disk; the file's own record is
// flushed with it.
bool OutputPlace::SyncFolder() {
    const State& s = *state_;
    return !s.owned || ::FlushFileBuffers(ToHandle(s.owned.get())) != 0;
}

void OutputPlace::RemoveTargetIfItIs(const FileIdentity& own) {
    // The name itself, not what a link there leads to; checked and marked through one handle.
    const HANDLE handle =
        ::CreateFileW(state_->target.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return;
    }
    if (IdentityOf(handle) == own) {
        MarkForDeletion(handle, true);
    }
    ::CloseHandle(handle);
}

void OutputPlace::DropTemporary() {
    State& s = *state_;
    if (!s.temporary.empty() && !s.marked) {
        ::DeleteFileW(s.temporary.c_str());
    }
    s.owned.Close();
    s.temporary.clear();
    s.marked = false;
    pending.store(false);
}

void DropPendingTemporary() {
    // Waits for a temporary being made: the ending handler runs on a thread of its own.
    const MakingTemporary making;
    if (pending.load()) {
        ::DeleteFileW(pending_path);
    }
}

}  // namespace quillock::platform
