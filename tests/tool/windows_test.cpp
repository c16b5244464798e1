// What holds for the console program on Windows in particular: exit codes as a Windows parent
// reads them, paths of any length, read-only targets, key files for their user alone, devices,
// names outside ASCII, wildcards in arguments, runs ended from outside, and channels named by
// inherited handles.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they build on.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/child_protocol.h"
#include "platform/text_windows.h"
#include "support.h"
#include "support_windows.h"

namespace quillock::test {
namespace {

using Args = std::vector<std::string>;
using Names = std::vector<std::string>;

const std::string kAesKey(32, 'k');

struct CodeRun {
    RunResult result;
    DWORD code = 0;
};

CodeRun RunForCode(const Args& arguments, const RunOptions& options) {
    CodeRun run;
    ChildRun child = StartChild(ToolArgv(arguments), options, 0);
    if (child.process == nullptr) {
        ADD_FAILURE() << "cannot start the program";
        return run;
    }
    run.result = FinishChild(child, 120, &run.code);
    return run;
}

std::wstring WideOf(const std::string& path) {
    return FsPath(path).wstring();
}

TEST(Windows, ExitCodesAsAWindowsParentReadsThem) {
    const struct {
        std::string what;
        Args args;
        DWORD code;
    } cases[] = {
        {"usage", {}, 0},
        {"missing input", {"encrypt", "none", "out", "k.key"}, 4294967295u},
        {"unusable key file", {"encrypt", "k.key", "out", "k.key"}, 4294967293u},
        {"unknown cipher", {"makekey", "twofish", "x.key"}, 4294967292u},
        {"key length", {"makecustomkey", "aes", "short", "iv", "x.key"}, 4294967291u},
    };
    TempDir dir;
    WriteFile(dir / "k.key", "not\r\na key\r\nfile\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options;
        options.folder = dir.path();
        EXPECT_EQ(RunForCode(c.args, options).code, c.code);
    }
}

// The current folder as the system spells it, without a separator at its end.
std::wstring CurrentFolder() {
    wchar_t folder[32768];
    const DWORD length = ::GetCurrentDirectoryW(std::size(folder), folder);
    std::wstring here(folder, length);
    if (here.ends_with(L'\\')) {
        here.pop_back();
    }
    return here;
}

// How a path reaches the system's calls: in its extended form, which no length limit applies to,
// resolved as the system would resolve it; what is in that form already, and devices, as they are.
TEST(Windows, PathsReachTheSystemInTheirExtendedForm) {
    const std::wstring here = CurrentFolder();
    const std::wstring parent = here.substr(0, here.rfind(L'\\'));
    const std::wstring drive = here.substr(0, 2);
    const std::string long_name(300, 'n');
    const std::wstring wide_long_name(300, L'n');
    const struct {
        std::string path;
        std::wstring system;
    } cases[] = {
        {"C:\\Keys\\k.key", L"\\\\?\\C:\\Keys\\k.key"},
        {"C:/Keys/k.key", L"\\\\?\\C:\\Keys\\k.key"},
        {"C:\\Keys\\.\\old\\..\\k.key", L"\\\\?\\C:\\Keys\\k.key"},
        {"C:\\Keys\\k.key.", L"\\\\?\\C:\\Keys\\k.key"},  // as Windows takes the name
        {"k.key", L"\\\\?\\" + here + L"\\k.key"},
        {"./sub/k.key", L"\\\\?\\" + here + L"\\sub\\k.key"},
        {"..\\k.key", L"\\\\?\\" + parent + L"\\k.key"},
        {"\\Keys\\k.key", L"\\\\?\\" + drive + L"\\Keys\\k.key"},
        {"\\\\server\\share\\k.key", L"\\\\?\\UNC\\server\\share\\k.key"},
        {"//server/share/old/../k.key", L"\\\\?\\UNC\\server\\share\\k.key"},
        {"\\\\?\\C:\\Keys\\..\\k.key", L"\\\\?\\C:\\Keys\\..\\k.key"},
        {"\\\\?\\UNC\\server\\share\\k.key", L"\\\\?\\UNC\\server\\share\\k.key"},
        {"\\\\.\\pipe\\channel", L"\\\\.\\pipe\\channel"},
        {"NUL", L"\\\\.\\NUL"},
        {"nul", L"\\\\.\\nul"},
        {"COM1", L"\\\\.\\COM1"},
        {"C:\\Keys\\CON", L"\\\\.\\CON"},
        {"C:\\Keys\\" + long_name + "\\k.key", L"\\\\?\\C:\\Keys\\" + wide_long_name + L"\\k.key"},
        {"C:\\Keys\\\xf0\x9f\x94\x91 cl\xc3\xa9.key", L"\\\\?\\C:\\Keys\\\U0001F511 cl\u00e9.key"},
        {"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::SystemPath(c.path), c.system);
    }
}

// Folders nested past 260 characters, named by absolute and by relative paths.
TEST(Windows, PathsPast260CharactersWork) {
    TempDir dir;
    const std::string nested =
        std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');
    std::filesystem::create_directories(FsPath(dir / nested));
    const std::string folder = dir / nested;
    ASSERT_GT(folder.size(), 300u);
    const std::string key = folder + "/k.key";
    ASSERT_EQ(RunTool({"makekey", "aes", key}, dir.path()), Ok());
    WriteFile(folder + "/in", RandomBytes(700000));
    ASSERT_EQ(RunTool({"encrypt", folder + "/in", folder + "\\out", key}, dir.path()), Ok());
    ASSERT_EQ(
        RunTool({"decrypt", nested + "/out", nested + "/back", nested + "/k.key"}, dir.path()),
        Ok());
    EXPECT_EQ(ReadFile(folder + "/back"), ReadFile(folder + "/in"));
    EXPECT_EQ(ReadFile(folder + "/out")->size(), 700016u);
    EXPECT_EQ(EntriesOf(folder), (Names{"back", "in", "k.key", "out"}));
}

// The manifest the system reads when it starts a program.
std::string ManifestOf(const std::string& program) {
    const HMODULE image =
        ::LoadLibraryExW(WideOf(program).c_str(), nullptr,
                         LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (image == nullptr) {
        return "<no image>";
    }
    std::string text = "<no manifest>";
    if (const HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        const HGLOBAL loaded = ::LoadResource(image, found);
        text.assign(static_cast<const char*>(::LockResource(loaded)),
                    ::SizeofResource(image, found));
    }
    ::FreeLibrary(image);
    return text;
}

// Both programs may be handed long paths where the machine allows them, and are written for
// Windows 10; the window program leaves its DPI mode to Qt, which sets it when it starts.
TEST(Windows, BothProgramsCarryTheirManifest) {
    const std::string tool = NativePath(ToolArgv({})[0]);
    const std::string folder = tool.substr(0, tool.find_last_of("\\/") + 1);
    for (const std::string& program : {tool, folder + "quillock_gui.exe"}) {
        SCOPED_TRACE(program);
        if (program != tool && !Exists(program)) {
            GTEST_SKIP() << "the window program is not built";
        }
        const std::string manifest = ManifestOf(program);
        EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                                "WindowsSettings\">true</longPathAware>"),
                  std::string::npos)
            << manifest;
        EXPECT_NE(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),
                  std::string::npos)
            << manifest;
        EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
        EXPECT_EQ(manifest.find("<dpiAware"), std::string::npos) << manifest;
    }
}

TEST(Windows, AReadOnlyTargetIsRefusedAndLeftAsItWas) {
    const struct {
        std::string target;
        Args args;
    } cases[] = {
        {"out", {"encrypt", "in", "out", "key"}},
        {"k.key", {"makekey", "aes", "k.key"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        TempDir dir;
        ASSERT_EQ(RunTool({"makecustomkey", "aes", kAesKey, "iv", "key"}, dir.path()), Ok());
        WriteFile(dir / "in", "plain text");
        WriteFile(dir / c.target, "precious");
        const Names before = dir.Entries();
        ASSERT_NE(::SetFileAttributesW(WideOf(dir / c.target).c_str(), FILE_ATTRIBUTE_READONLY), 0);
        EXPECT_EQ(RunTool(c.args, dir.path()), StreamError("Error writing to stream", -1));
        EXPECT_EQ(ReadFile(dir / c.target), "precious");
        EXPECT_NE(::GetFileAttributesW(WideOf(dir / c.target).c_str()) & FILE_ATTRIBUTE_READONLY,
                  0u);
        EXPECT_EQ(dir.Entries(), before);
    }
}

// Gives the file or link itself (never what a link leads to) the parts `what` of `sddl`.
bool SetSecurity(const std::string& path, const std::string& sddl, SECURITY_INFORMATION what) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            WideOf(sddl).c_str(), SDDL_REVISION_1, &descriptor, nullptr) == 0) {
        return false;
    }
    const HANDLE handle = ::CreateFileW(
        WideOf(path).c_str(), WRITE_OWNER | WRITE_DAC | READ_CONTROL,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
    ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    const bool set = handle != INVALID_HANDLE_VALUE &&
                     ::SetSecurityInfo(handle, SE_FILE_OBJECT, what, owner, nullptr, dacl,
                                       nullptr) == ERROR_SUCCESS;
    if (handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle);
    }
    ::LocalFree(descriptor);
    return set;
}

std::string Narrowed(const wchar_t* text) {
    std::string result;
    for (const wchar_t* c = text; *c != L'\0'; ++c) {
        result.push_back(static_cast<char>(*c));  // SDDL is ASCII
    }
    return result;
}

// The security a file was given, in the system's text form.
std::string SecurityOf(const std::string& path,
                       SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(WideOf(path).c_str(), SE_FILE_OBJECT, what, nullptr, nullptr,
                                nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return "<none>";
    }
    wchar_t* text = nullptr;
    std::string result = "<none>";
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, what,
                                                               &text, nullptr) != 0) {
        result = Narrowed(text);
        ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return result;
}

// Whether the system keeps a new file's access list as it was given (Wine, on a file system
// without extended attributes, makes one up from the file's mode instead).
bool KeepsSecurityAsGiven(const std::string& probe) {
    const std::wstring given = L"D:P(A;;FA;;;SY)";
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            given.c_str(), SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr) == 0) {
        return false;
    }
    const HANDLE file =
        ::CreateFileW(WideOf(probe).c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, 0, nullptr);
    ::LocalFree(attributes.lpSecurityDescriptor);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(file);
    const bool kept = SecurityOf(probe) == "D:P(A;;FA;;;SY)";
    ::DeleteFileW(WideOf(probe).c_str());
    return kept;
}

// The user this process runs as, in the system's text form.
std::string ThisUser() {
    HANDLE token = nullptr;
    alignas(TOKEN_USER) unsigned char buffer[256];
    DWORD size = 0;
    wchar_t* text = nullptr;
    std::string user = "<none>";
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) != 0 &&
        ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) != 0 &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text) != 0) {
        user = Narrowed(text);
        ::LocalFree(text);
    }
    if (token != nullptr) {
        ::CloseHandle(token);
    }
    return user;
}

// A key file belongs to its maker and lets its maker, SYSTEM and the Administrators in, nobody
// else (no entry for everyone, the users or the authenticated users, as an encrypted file may
// have), and takes nothing from its folder.
TEST(Windows, KeyFilesAreForTheirUserAlone) {
    TempDir dir;
    ASSERT_EQ(RunTool({"makekey", "aes", "k.key"}, dir.path()), Ok());
    ASSERT_EQ(RunTool({"makecustomkey", "rc4", "a key text", "iv", "c.key"}, dir.path()), Ok());
    const std::string user = ThisUser();
    const bool kept = KeepsSecurityAsGiven(dir / "probe");
    for (const std::string key : {"k.key", "c.key"}) {
        SCOPED_TRACE(key);
        const std::string security =
            SecurityOf(dir / key, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
        if (kept) {
            EXPECT_EQ(security, "O:" + user + "D:P(A;;FA;;;" + user + ")(A;;FA;;;SY)(A;;FA;;;BA)");
        }
        // Where the system shows a list of its own making (Wine, from the file's mode), at least
        // the owner and the absence of everyone else hold.
        EXPECT_TRUE(security.starts_with("O:" + user + "D:")) << security;
        for (const std::string others : {";;;WD)", ";;;BU)", ";;;AU)"}) {
            EXPECT_EQ(security.find(others), std::string::npos) << security;
        }
    }
    if (!kept) {
        GTEST_SKIP() << "this system does not keep a file's access list as given (Wine): the "
                        "exact list is not shown";
    }
}

// A link (or junction) whose owner is another account, in a folder that everyone may add names
// to, is not followed; the caller's own link there is, and so is another account's link in a
// folder nobody else may add names to. The file a refused link leads to keeps its content.
TEST(Windows, AStrangersLinkInAFolderOthersMayAddToIsNotFollowed) {
    TempDir dir;
    WriteFile(dir / "thesis.txt", "thesis");
    ASSERT_EQ(RunTool({"makekey", "aes", "k.key"}, dir.path()), Ok());
    WriteFile(dir / "notes.txt", "notes");
    const std::string user = ThisUser();
    const std::string stranger = "S-1-5-21-1004336348-1177238915-682003330-2001";
    struct Row {
        const char* folder_access;  // who may add names to the folder
        std::string owner;          // of the link
        bool followed;
    };
    const Row rows[] = {
        {"D:P(A;OICI;FA;;;WD)", stranger, false},
        {"D:P(A;OICI;FA;;;WD)", user, true},
        {"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)", stranger, true},
    };
    int n = 0;
    int not_shown = 0;
    for (const Row& row : rows) {
        const std::string folder = dir / ("folder" + std::to_string(n++));
        SCOPED_TRACE(folder + " " + row.owner);
        std::filesystem::create_directory(FsPath(folder));
        const std::string link = folder + "\\notes.enc";
        if (::CreateSymbolicLinkW(WideOf(link).c_str(), WideOf(dir / "thesis.txt").c_str(),
                                  SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) == 0) {
            GTEST_SKIP() << "this system makes no symbolic links for this account";
        }
        const DWORD attributes = ::GetFileAttributesW(WideOf(link).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            GTEST_SKIP() << "this system's symbolic links show no reparse point (Wine)";
        }
        // Another account's link and a folder's own list, where the system keeps them; the
        // caller's own link is followed whatever the folder's list.
        const bool folder_set = SetSecurity(folder, row.folder_access, DACL_SECURITY_INFORMATION);
        if (row.owner != user &&
            (!folder_set || !SetSecurity(link, "O:" + row.owner, OWNER_SECURITY_INFORMATION) ||
             SecurityOf(link, OWNER_SECURITY_INFORMATION) != "O:" + row.owner)) {
            ++not_shown;
            continue;
        }
        EXPECT_EQ(RunTool({"encrypt", "notes.txt", link, "k.key"}, dir.path()),
                  row.followed ? Ok() : StreamError("Error writing to stream", -1));
        if (!row.followed) {
            // Where a followed link's output lands is the system's (Wine replaces the link).
            EXPECT_EQ(ReadFile(dir / "thesis.txt"), "thesis");
            EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(FsPath(link))));
        }
        WriteFile(dir / "thesis.txt", "thesis");
    }
    if (not_shown > 0) {
        GTEST_SKIP() << not_shown << " of 3 rows not shown: this system keeps no other account's "
                     << "owner on a link, or no folder's own access list (Wine has one account)";
    }
}

TEST(Windows, DevicesAreWrittenAsTheyAre) {
    TempDir dir;
    ASSERT_EQ(RunTool({"makecustomkey", "aes", kAesKey, "iv", "k.key"}, dir.path()), Ok());
    WriteFile(dir / "in", RandomBytes(5000));
    for (const std::string device : {"NUL", "nul", "C:\\folder\\NUL"}) {
        SCOPED_TRACE(device);
        EXPECT_EQ(RunTool({"encrypt", "in", device, "k.key"}, dir.path()), Ok());
    }
    EXPECT_EQ(dir.Entries(), (Names{"in", "k.key"}));
}

std::string WithSeparator(std::string path, char separator) {
    std::replace(path.begin(), path.end(), separator == '\\' ? '/' : '\\', separator);
    return path;
}

// A file made under a name the system would otherwise take for a device: the extended form
// names it as it stands.
void WriteFileNamedLikeADevice(const std::string& path, const std::string& bytes) {
    const HANDLE file =
        ::CreateFileW((L"\\\\?\\" + WideOf(WithSeparator(path, '\\'))).c_str(), GENERIC_WRITE, 0,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD put = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    ::CloseHandle(file);
}

// Device names stand for the device wherever they are given, with an extension too (as Windows
// 10 and Wine take nul.txt; Windows 11 takes it as a plain name): a file of that name in the
// folder, made through the extended form, is neither replaced nor joined by another. NUL takes
// any output; a console (CON) or a serial port (COM1) may be missing, and the run then fails as
// for any target it cannot write. The encryption is of an empty file with RC4, so that nothing
// reaches a real port.
TEST(Windows, DeviceNamesNeverBecomeFiles) {
    const struct {
        std::string device;
        bool always_there;
    } cases[] = {{"NUL", true}, {"nul.txt", true}, {"CON", false}, {"COM1", false}};
    TempDir dir;
    ASSERT_EQ(RunTool({"makecustomkey", "rc4", "a key text", "iv", "k.key"}, dir.path()), Ok());
    WriteFile(dir / "empty", "");
    for (const auto& c : cases) {
        WriteFileNamedLikeADevice(dir / c.device, "precious " + c.device);
    }
    const Names before = dir.Entries();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        for (const std::string& target : {c.device, dir / c.device}) {
            const RunResult result = RunTool({"encrypt", "empty", target, "k.key"}, dir.path());
            if (c.always_there || result != Ok()) {
                EXPECT_EQ(result,
                          c.always_there ? Ok() : StreamError("Error writing to stream", -1));
            }
        }
    }
    EXPECT_EQ(dir.Entries(), before);
    for (const auto& c : cases) {
        std::string kept = "<unreadable>";
        const HANDLE file =
            ::CreateFileW((L"\\\\?\\" + WideOf(WithSeparator(dir / c.device, '\\'))).c_str(),
                          GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            char buffer[64];
            DWORD got = 0;
            ::ReadFile(file, buffer, sizeof buffer, &got, nullptr);
            kept.assign(buffer, got);
            ::CloseHandle(file);
        }
        EXPECT_EQ(kept, "precious " + c.device);
    }
}

// One file under several names: in another case, in the extended form, with "/" between its
// folders. Encrypted onto itself, it is replaced in one step (the input read whole before the
// output takes its place, across several of the engine's chunks) and stays one file, under its
// own name.
TEST(Windows, OneFileUnderAnotherNameIsReplacedInOneStep) {
    TempDir dir;
    ASSERT_EQ(RunTool({"makecustomkey", "aes", kAesKey, "iv", "k.key"}, dir.path()), Ok());
    const std::string plain = RandomBytes((3u << 20) + 4099);
    const std::string folder = WithSeparator(dir.path(), '\\');
    const std::string names[] = {
        "DATA.Bin",
        "\\\\?\\" + folder + "\\data.bin",
        WithSeparator(folder, '/') + "/data.bin",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        WriteFile(dir / "data.bin", plain);
        ASSERT_EQ(RunTool({"encrypt", "data.bin", name, "k.key"}, dir.path()), Ok());
        EXPECT_EQ(dir.Entries(), (Names{"data.bin", "k.key"}));
        EXPECT_EQ(ReadFile(dir / "data.bin")->size(), plain.size() + 13);
        ASSERT_EQ(RunTool({"decrypt", name, "data.bin", "k.key"}, dir.path()), Ok());
        EXPECT_EQ(ReadFile(dir / "data.bin"), plain);
        EXPECT_EQ(dir.Entries(), (Names{"data.bin", "k.key"}));
    }
}

// Another program holds the target open without letting it be deleted (as an editor or a
// scanner may): the run waits for it a bounded time, about a second, then fails with the target
// as it was and nothing beside it. Let go meanwhile, the target is replaced.
TEST(Windows, ATargetHeldOpenIsWaitedForABoundedTime) {
    TempDir dir;
    ASSERT_EQ(RunTool({"makecustomkey", "aes", kAesKey, "iv", "k.key"}, dir.path()), Ok());
    WriteFile(dir / "in", RandomBytes(200000));
    for (const bool let_go : {false, true}) {
        SCOPED_TRACE(let_go ? "let go after 300 ms" : "held throughout");
        WriteFile(dir / "out", "precious");
        const Names before = dir.Entries();
        HANDLE held =
            ::CreateFileW(WideOf(dir / "out").c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::thread holder([&] {
            if (let_go) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ::CloseHandle(std::exchange(held, nullptr));
            }
        });
        const auto start = std::chrono::steady_clock::now();
        RunOptions options;
        options.folder = dir.path();
        options.timeout_seconds = 120;
        const RunResult result = RunTool({"encrypt", "in", "out", "k.key"}, options);
        const auto waited = std::chrono::steady_clock::now() - start;
        holder.join();
        if (held != nullptr) {
            ::CloseHandle(held);
        }
        EXPECT_LT(waited, std::chrono::seconds(60));
        EXPECT_EQ(dir.Entries(), before);
        if (let_go) {
            EXPECT_EQ(result, Ok());
            EXPECT_EQ(ReadFile(dir / "out")->size(), 200016u);
        } else {
            EXPECT_EQ(result, StreamError("Error writing to stream", -1));
            EXPECT_EQ(ReadFile(dir / "out"), "precious");
        }
    }
}

TEST(Windows, ReplacingKeepsNoTemporaryAndTakesTheNewBytes) {
    TempDir dir;
    ASSERT_EQ(RunTool({"makecustomkey", "rc4", "a key text", "iv", "k.key"}, dir.path()), Ok());
    WriteFile(dir / "in", RandomBytes(70000));
    WriteFile(dir / "out", "old contents");
    ASSERT_EQ(RunTool({"encrypt", "in", "out", "k.key"}, dir.path()), Ok());
    ASSERT_EQ(RunTool({"decrypt", "out", "back", "k.key"}, dir.path()), Ok());
    EXPECT_EQ(ReadFile(dir / "back"), ReadFile(dir / "in"));
    EXPECT_EQ(ReadFile(dir / "out")->size(), 70000u);
    // The replacement is not left hidden, as the temporary file was.
    EXPECT_EQ(::GetFileAttributesW(WideOf(dir / "out").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(dir.Entries(), (Names{"back", "in", "k.key", "out"}));
}

TEST(Windows, NamesOutsideAsciiWork) {
    TempDir dir;
    const std::string key = "cl\xc3\xa9 \xd0\xba\xd0\xbb\xd1\x8e\xd1\x87.key";  // clé ключ.key
    const std::string plain = "donn\xc3\xa9\x65s \xe6\x96\x87\xe4\xbb\xb6.txt";  // données 文件.txt
    const std::string sealed = "chiffr\xc3\xa9.bin";                             // chiffré.bin
    ASSERT_EQ(RunTool({"makekey", "blowfish", key}, dir.path()), Ok());
    WriteFile(dir / plain, RandomBytes(3000));
    ASSERT_EQ(RunTool({"encrypt", plain, sealed, key}, dir.path()), Ok());
    ASSERT_EQ(RunTool({"decrypt", sealed, "back", dir / key}, dir.path()), Ok());
    EXPECT_EQ(ReadFile(dir / "back"), ReadFile(dir / plain));
    EXPECT_EQ(dir.Entries(), (Names{"back", sealed, key, plain}));  // sorted
}

TEST(Windows, KeyTextsOutsideAsciiReachTheKeyFileAsUtf8) {
    TempDir dir;
    const std::string text = "\xc3\xa9t\xc3\xa9 \xe2\x82\xac";  // été €
    ASSERT_EQ(RunTool({"makecustomkey", "rc4", text, "i v", "k.key"}, dir.path()), Ok());
    EXPECT_EQ(ReadFile(dir / "k.key"), text + "\r\ni v\r\nrc4\r\n");
}

TEST(Windows, WildcardsInArgumentsAreExpanded) {
    TempDir dir;
    ASSERT_EQ(RunTool({"makekey", "aes", "k.key"}, dir.path()), Ok());
    WriteFile(dir / "plain.txt", "some text");
    // One match: the pattern stands for the file.
    EXPECT_EQ(RunTool({"encrypt", "pl*.t?t", "out.bin", "k.key"}, dir.path()), Ok());
    ASSERT_EQ(RunTool({"decrypt", "out.bin", "back", "k.k*"}, dir.path()), Ok());
    EXPECT_EQ(ReadFile(dir / "back"), "some text");
    // Two matches become two arguments and shift the others: second.txt is then the output and
    // "none" the key file, which is missing, so nothing is written.
    WriteFile(dir / "second.txt", "more");
    EXPECT_EQ(RunTool({"encrypt", "*.txt", "none", "k.key"}, dir.path()),
              Line("keyfile: File not found", -3));
    EXPECT_EQ(ReadFile(dir / "second.txt"), "more");
}

// Starts an encryption long enough to be caught while it writes; the folder then holds its hidden
// temporary file.
ChildRun StartLongEncryption(const TempDir& dir) {
    WriteFile(dir / "in", RandomBytes(64u << 20));
    EXPECT_EQ(RunTool({"makecustomkey", "aes", kAesKey, "iv", "k.key"}, dir.path()), Ok());
    RunOptions options;
    options.folder = dir.path();
    options.environment = {"QUILLOCK_PROGRESS=0"};
    return StartChild(ToolArgv({"encrypt", "in", "out", "k.key"}), options, 0);
}

bool WaitForTemporary(const TempDir& dir) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (dir.Entries().size() == 3) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Killed outright, the run leaves no temporary file: the system deletes it as the process's
// handles close. (A console's Ctrl-C is sent through Wine by windows_interrupt_test.sh: a program
// under Wine with no display has no console to send it through.)
TEST(Windows, AKilledRunLeavesNothing) {
    TempDir dir;
    ChildRun child = StartLongEncryption(dir);
    ASSERT_NE(child.process, nullptr);
    ASSERT_TRUE(WaitForTemporary(dir));
    ::TerminateProcess(child.process, 9);
    DWORD code = 0;
    const RunResult result = FinishChild(child, 60, &code);
    EXPECT_EQ(code, 9u);
    EXPECT_EQ(result.out, "");
    for (int i = 0; i < 200 && dir.Entries().size() != 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(dir.Entries(), (Names{"in", "k.key"}));
}

TEST(Windows, ChannelsAreNamedByInheritedHandles) {
    TempDir dir;
    ChildPipe secrets;
    ASSERT_TRUE(secrets.Open(false));
    const std::string lines = kAesKey + "\n an IV \n";
    DWORD put = 0;
    ASSERT_NE(
        ::WriteFile(secrets.write, lines.data(), static_cast<DWORD>(lines.size()), &put, nullptr),
        0);
    ChildPipe::Close(secrets.write);
    RunOptions options;
    options.folder = dir.path();
    options.environment = {std::string(kSecretsFdVariable) + "=" + HandleValue(secrets.read)};
    ASSERT_EQ(RunTool({"makecustomkey", "aes", "-", "-", "k.key"}, options), Ok());
    EXPECT_EQ(ReadFile(dir / "k.key"), kAesKey + "\r\nan IV\r\naes_256_cbc\r\n");

    WriteFile(dir / "in", RandomBytes(100000));
    ChildPipe progress;
    ASSERT_TRUE(progress.Open(true, 1 << 16));
    options.environment = {std::string(kProgressFdVariable) + "=" + HandleValue(progress.write)};
    ASSERT_EQ(RunTool({"encrypt", "in", "out", "k.key"}, options), Ok());
    ChildPipe::Close(progress.write);
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(progress.read, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
        text.append(buffer, got);
    }
    EXPECT_TRUE(text.ends_with("100000 100000\n")) << text;
}

}  // namespace
}  // namespace quillock::test
