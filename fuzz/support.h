// Helpers shared by the fuzz targets: failing a check, a private scratch folder, whole files.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillock::fuzz {

// The first three lines by the line rule both file readers follow: a line ends at LF, at NUL or at
// the end; CR is dropped wherever it stands; missing lines are empty.
inline std::array<std::string, 3> FirstThreeLines(std::string_view bytes) {
    std::array<std::string, 3> lines;
    std::size_t index = 0;
    for (const char c : bytes) {
        if (c == '\n' || c == '\0') {
            if (++index == lines.size()) {
                break;
            }
        } else if (c != '\r') {
            lines[index].push_back(c);
        }
    }
    return lines;
}

// Ends the run; libFuzzer reports the crash and keeps the input that led here.
[[noreturn]] inline void Fail(std::string_view what) {
    std::fprintf(stderr, "\nfuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
    std::fflush(stderr);
    std::abort();
}

inline void Check(bool holds, std::string_view what) {
    if (!holds) {
        Fail(what);
    }
}

// For targets that change their current folder at start: makes the paths on libFuzzer's command
// line (corpus folders, input files, -artifact_prefix, -exact_artifact_path, -dict) absolute, so
// they still mean what was typed, and puts crash files in the starting folder unless told
// otherwise. Call from LLVMFuzzerInitialize before changing folder.
inline void AnchorCommandLinePaths(int* argc, char*** argv) {
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    const std::string start = std::filesystem::current_path().string() + "/";
    const auto anchored = [&start](const std::string& path) {
        return path.empty() || path.starts_with("/") ? path : start + path;
    };
    bool prefix_given = false;
    texts.assign(*argv, *argv + *argc);
    for (std::size_t i = 1; i < texts.size(); ++i) {
        std::string& text = texts[i];
        if (!text.starts_with("-")) {
            text = anchored(text);
            continue;
        }
        for (const std::string_view flag :
             {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
            if (text.starts_with(flag)) {
                text = std::string(flag) + anchored(text.substr(flag.size()));
                prefix_given = prefix_given || flag == "-artifact_prefix=";
            }
        }
    }
    if (!prefix_given) {
        texts.push_back("-artifact_prefix=" + start);
    }
    pointers.clear();
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    *argc = static_cast<int>(texts.size());
    *argv = pointers.data();
}

// A new folder under $TMPDIR (or /tmp) for this process, removed with its contents at a normal
// exit. After a crash it stays, so the files of the failing run can be looked at.
inline std::filesystem::path MakeScratchFolder(std::string_view tag) {
    static std::filesystem::path made;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/quillock-" + std::string(tag) + "-XXXXXX";
    Check(::mkdtemp(pattern.data()) != nullptr, "cannot make a scratch folder");
    made = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
    return made;
}

// The names in a folder.
inline std::set<std::string> Entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Removes everything in a folder, keeping the folder.
inline void Empty(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::filesystem::remove_all(entry.path());
    }
}

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(out.good(), "cannot write a file in the scratch folder");
}

// Nothing when the file cannot be opened.
inline std::optional<std::string> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace quillock::fuzz
