// Entry of OrvexLink. On a machine without any display, or whose display cannot be reached (a cron
// job or an SSH session that inherited DISPLAY), Qt runs on its "offscreen" platform, so a
// headless conversion on a server never waits for a window nobody can see, nor aborts.
#include <QApplication>
#include <QLoggingCategory>

#include "common/Clock.h"
#include "national/HerdDatabase.h"
#include "app/modAppWrapper.h"

int main(int argc, char **argv)
{
    Clock::FixFromEnvironment();
    // Qt's own notes (no XDG_RUNTIME_DIR, a font it falls back from) are not the program's
    // messages, which it writes itself: the national program and cron mail would take them for
    // errors. Critical ones still show; QT_LOGGING_RULES brings the rest back for a developer.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    modNational::ConfigureSqlite();
    const bool choosePlatform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (choosePlatform)
        qputenv("QT_QPA_PLATFORM", modAppWrapper::PlatformChoice());
    QApplication app(argc, argv);
    if (choosePlatform) {
        // The choice is this process's own; children choose for themselves.
        qunsetenv("QT_QPA_PLATFORM");
        // A display that was named but could not be reached counts as none from here on, for
        // the text viewer too.
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
            qunsetenv("DISPLAY");
            qunsetenv("WAYLAND_DISPLAY");
        }
    }
    QApplication::setApplicationName(QStringLiteral("OrvexLink"));
    return modAppWrapper::Main();
}
