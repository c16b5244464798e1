/*
 * Lists a folder with the standard library's recursive iterator, in the form the POSIX side uses:
 * forward slashes, a slash after each folder, sorted. Requests for POSIX-only files fail the
 * calling test, but the two unmounts stay silent, as no mount can have succeeded before them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "special_files.h"
#include "support.h"

namespace quillock::test {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

std::string Utf8(const fs::path& path) {
    // The generic form has "/" between names, and u8string gives UTF-8 whatever the code page; its
    // char8_t units are then copied into a plain string.
    const std::u8string bytes = path.generic_u8string();
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

Names Tree(const std::string& root) {
    Names names;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(FsPath(root), error)) {
        // Taken relative to the root, so that the result does not depend on where the folder lies.
        const std::string name = Utf8(fs::relative(entry.path(), FsPath(root)));
        names.push_back(entry.is_directory() ? name + "/" : name);
    }
    if (error) {
        return {"<unreadable>"};
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> ReadAt(const std::string& root, const std::string& relative) {
    return ReadFile(root + "/" + relative);
}

std::pair<std::string, Names> MakeLongPath(const std::string&, std::size_t) {
    ADD_FAILURE() << "POSIX only";
    return {};
}

bool MakeFifo(const std::string&) {
    ADD_FAILURE() << "no FIFOs on Windows";
    return false;
}

bool MountSmallFileSystem(const std::string&, std::string* why) {
    *why = "no tmpfs on Windows";
    ADD_FAILURE() << *why;
    return false;
}

void Unmount(const std::string&) {}

bool MountExfat(const std::string&, std::string* why) {
    *why = "no loop devices on Windows";
    ADD_FAILURE() << *why;
    return false;
}

void UnmountExfat(const std::string&) {}

bool HandToNobody(const std::string&) {
    ADD_FAILURE() << "no user nobody on Windows";
    return false;
}

}  // namespace quillock::test
