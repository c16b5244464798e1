// Folder trees read however deep they go, and the files only POSIX systems have: FIFOs, small
// file systems mounted for a test, files handed to another user, paths past what Windows names.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillock::test {

// Every name under `root`, sub-folders as "name/" followed by their contents as "name/...",
// sorted. On POSIX walked one folder at a time, so a tree deeper than a path can name is read too.
std::vector<std::string> Tree(const std::string& root);
// The bytes of the file `relative` under `root`, reached the same way; nothing when unreadable.
std::optional<std::string> ReadAt(const std::string& root, const std::string& relative);

// The functions below are POSIX only: on Windows they fail the test that asks.

// A relative path of exactly `length` bytes under `root`, through folders of 200-byte names,
// with the folders made; and the names Tree then shows for it.
std::pair<std::string, std::vector<std::string>> MakeLongPath(const std::string& root,
                                                              std::size_t length);
// Makes a FIFO at `path`.
bool MakeFifo(const std::string& path);
// Mounts a 64 KiB tmpfs on the folder `path`, made here; false, with the reason in `why`, when it
// cannot.
bool MountSmallFileSystem(const std::string& path, std::string* why);
void Unmount(const std::string& path);
// Mounts an exFAT file system, as on USB sticks and SD cards, which has no unnamed temporary
// files (O_TMPFILE), on the folder `path`, made here: a 64 MiB image `path`.img made by
// mkfs.exfat (exfatprogs), on a loop device, mounted through FUSE by mount.exfat-fuse
// (exfat-fuse). Needs root, a free loop device and /dev/fuse; false, with the reason in `why`,
// when it cannot. UnmountExfat undoes it all.
bool MountExfat(const std::string& path, std::string* why);
void UnmountExfat(const std::string& path);
// As root, hands the folder and everything in it to the user nobody (root passes every permission
// check); anyone else owns them already, and nothing changes.
bool HandToNobody(const std::string& folder);

}  // namespace quillock::test
