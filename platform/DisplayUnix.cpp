// Displays on X11 and Wayland systems: named by the environment, and possibly out of reach (cron,
// SSH), so Qt falls back to its offscreen platform.
#include "platform/Display.h"

#include <QtGlobal>

namespace Platform {

bool DisplayNamed()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QByteArray QtPlatformChoice()
{
    QByteArray platforms;
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        platforms += "xcb;";
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        platforms += "wayland;";
    return platforms + "offscreen";
}

}  // namespace Platform
