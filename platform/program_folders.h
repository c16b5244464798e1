// Where programs are installed and where their users' things live: what tells an installed copy of
// the window program from a portable one, and where an installed copy keeps its settings and starts
// its dialogs. Paths with '/' separators.
#pragma once

#include <QString>

namespace quillock::platform {

// True when `folder` lies in the system's folders for installed programs: /usr (and /usr/local)
// and /opt on POSIX systems; the Program Files folders on Windows.
bool IsProgramFolder(const QString& folder);

// The folder under which the user's programs keep their settings: $XDG_CONFIG_HOME (by default
// ~/.config) on POSIX systems; the roaming application data folder (%APPDATA%) on Windows.
QString UserSettingsFolder();

// Where an installed copy works and its dialogs start: the home folder on POSIX systems; the
// user's Documents on Windows.
QString UserFilesFolder();

// The file name of a program called `base`: "quillock", or "quillock.exe" on Windows.
QString ExecutableName(const QString& base);

}  // namespace quillock::platform
