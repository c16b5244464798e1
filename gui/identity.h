// The names the window program gives itself towards the desktop.
#pragma once

namespace quillock {

// Names the application so that the user's configuration folder is ~/.config/quillock (or
// $XDG_CONFIG_HOME/quillock): the settings file of an installed copy lives there.
void SetApplicationIdentity();

}  // namespace quillock
