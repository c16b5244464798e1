// quillock_path_entry: puts the installation folder on the machine's PATH for the installer, and
// takes it off again for the uninstaller. PATH belongs to the user: the value is read and written
// whole whatever its length, its type (REG_EXPAND_SZ or REG_SZ) and every byte after its text are
// kept, and where the result could not work (too long for an environment variable) or the value
// cannot be read as text, nothing is written at all.
//
//   quillock_path_entry add FOLDER      0: FOLDER appended;  2: already on PATH, nothing changed
//   quillock_path_entry remove FOLDER   0: FOLDER taken off; 2: not on PATH, nothing changed
//   1: PATH left as it was (refused, unreadable, or the registry would not take it)
// With --user before the action it edits the user's own PATH (HKCU\Environment) instead of the
// machine's, for an installation for the current user only.
//
// Adding appends ";FOLDER" (just FOLDER to an empty PATH); removing takes off the last entry that
// names FOLDER together with the separator before it, so that a removal after an addition gives
// the value back byte for byte. A window program: the installer starts it without a console.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr wchar_t kEnvironmentKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr wchar_t kUserEnvironmentKey[] = L"Environment";
constexpr wchar_t kValueName[] = L"Path";
// The longest text an environment variable can hold, without its terminating NUL.
constexpr std::size_t kLongestVariable = 32766;

enum Status { kChanged = 0, kFailed = 1, kUnchanged = 2 };

struct PathValue {
    DWORD type = REG_EXPAND_SZ;
    std::wstring text;  // up to the first NUL
    std::wstring tail;  // the NUL and whatever the value holds after it, as stored
};

class Key {
  public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (handle_ != nullptr)
            RegCloseKey(handle_);
    }
    HKEY* out() { return &handle_; }
    HKEY get() const { return handle_; }

  private:
    HKEY handle_ = nullptr;
};

// The value as stored; an absent value reads as an empty text. Nothing for a value that is not
// text, or that cannot be read.
std::optional<PathValue> Read(HKEY key) {
    std::vector<BYTE> data(4096);
    for (;;) {
        DWORD size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LSTATUS status =
            RegQueryValueExW(key, kValueName, nullptr, &type, data.data(), &size);
        if (status == ERROR_FILE_NOT_FOUND)
            return PathValue{REG_EXPAND_SZ, L"", std::wstring(1, L'\0')};
        if (status == ERROR_MORE_DATA) {  // size is what it needs now; it may grow meanwhile
            data.resize(size);
            continue;
        }
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size % 2 != 0)
            return std::nullopt;
        std::wstring all(size / 2, L'\0');
        std::memcpy(all.data(), data.data(), size);
        const std::size_t end = std::min(all.find(L'\0'), all.size());
        return PathValue{type, all.substr(0, end), all.substr(end)};
    }
}

bool Write(HKEY key, const PathValue& value) {
    const std::wstring all = value.text + value.tail;
    const auto size = static_cast<DWORD>(all.size() * sizeof(wchar_t));
    if (RegSetValueExW(key, kValueName, 0, value.type, reinterpret_cast<const BYTE*>(all.data()),
                       size) != ERROR_SUCCESS)
        return false;
    // What the registry holds now is what was meant, or the run reports a failure.
    const std::optional<PathValue> back = Read(key);
    return back && back->type == value.type && back->text == value.text && back->tail == value.tail;
}

// An entry as the system reads it: blanks and quotes around it, and backslashes at its end, do not
// count; variables are expanded; case does not matter.
std::wstring Canonical(std::wstring_view entry) {
    std::wstring text(entry);
    const auto first = text.find_first_not_of(L" \t\"");
    const auto last = text.find_last_not_of(L" \t\"\\");
    text = first == std::wstring::npos || last < first ? L"" : text.substr(first, last - first + 1);
    const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (needed > 0) {
        std::wstring expanded(needed, L'\0');
        if (ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed) == needed) {
            expanded.resize(needed - 1);
            text = expanded;
        }
    }
    CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

struct Entry {
    std::size_t begin, end;
};

// The last entry of PATH that names folder.
std::optional<Entry> Find(const std::wstring& path, const std::wstring& folder) {
    const std::wstring wanted = Canonical(folder);
    std::optional<Entry> found;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = std::min(path.find(L';', begin), path.size());
        if (Canonical(std::wstring_view(path).substr(begin, end - begin)) == wanted)
            found = Entry{begin, end};
        if (end == path.size())
            return found;
        begin = end + 1;
    }
}

// Whether a PATH of this text still works once its variables are expanded.
bool FitsTheEnvironment(const std::wstring& text) {
    if (text.size() > kLongestVariable)
        return false;
    const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    return needed > 0 && needed - 1 <= kLongestVariable;
}

Status Add(PathValue& value, const std::wstring& folder) {
    if (Find(value.text, folder))
        return kUnchanged;
    std::wstring text = value.text.empty() ? folder : value.text + L';' + folder;
    if (!FitsTheEnvironment(text))
        return kFailed;
    value.text = std::move(text);
    return kChanged;
}

Status Remove(PathValue& value, const std::wstring& folder) {
    const std::optional<Entry> entry = Find(value.text, folder);
    if (!entry)
        return kUnchanged;
    if (entry->begin > 0)
        value.text.erase(entry->begin - 1, entry->end - entry->begin + 1);
    else
        value.text.erase(0, std::min(entry->end + 1, value.text.size()));
    return kChanged;
}

// The folder as it goes on PATH: without the final backslash that Windows Installer puts after
// every folder (a drive's root keeps its own).
std::wstring Folder(std::wstring folder) {
    while (folder.size() > 3 && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

Status Run(bool user, std::wstring_view command, const std::wstring& argument) {
    const std::wstring folder = Folder(argument);
    if ((command != L"add" && command != L"remove") || Canonical(folder).empty() ||
        folder.find(L';') != std::wstring::npos)
        return kFailed;
    Key key;
    if (RegOpenKeyExW(user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
                      user ? kUserEnvironmentKey : kEnvironmentKey, 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY,
                      key.out()) != ERROR_SUCCESS)
        return kFailed;
    std::optional<PathValue> value = Read(key.get());
    if (!value)
        return kFailed;
    const Status status = command == L"add" ? Add(*value, folder) : Remove(*value, folder);
    if (status != kChanged)
        return status;
    // The user's PATH is one the installation made when nothing else is left on it: it goes
    // again, as it was before. The machine's stays, whatever it holds.
    const bool gone = user && value->text.empty();
    if (gone ? RegDeleteValueW(key.get(), kValueName) != ERROR_SUCCESS : !Write(key.get(), *value))
        return kFailed;
    // Programs started from now on (a new console from Explorer) see the new PATH.
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                        reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG, 5000, nullptr);
    return kChanged;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr)
        return kFailed;
    const bool user = count == 4 && std::wstring_view(arguments[1]) == L"--user";
    const int first = user ? 2 : 1;
    const Status status =
        count == first + 2 ? Run(user, arguments[first], arguments[first + 1]) : kFailed;
    LocalFree(arguments);
    return status;
}
