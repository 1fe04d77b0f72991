#pragma once
// Whether a display is there to show windows on, and which Qt platform to try for it.
#include <QByteArray>

namespace Platform {

// Whether the environment names a display. A system whose window system is always there
// (Windows, macOS) always does; X11 and Wayland name theirs in DISPLAY and WAYLAND_DISPLAY.
bool DisplayNamed();

// The Qt platforms to try, in order, as a QT_QPA_PLATFORM list: the named display's platforms,
// then "offscreen", so that a display that cannot be reached runs as none. Empty where Qt's own
// choice is always right.
QByteArray QtPlatformChoice();

}  // namespace Platform
