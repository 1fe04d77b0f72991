// Entry of OrvexLink. On a machine without any display Qt is started on its "offscreen" platform,
// so a headless conversion on a server never waits for a window nobody can see.
#include <QApplication>

#include "modAppWrapper.h"

int main(int argc, char **argv)
{
    if (modAppWrapper::NoDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrvexLink"));
    return modAppWrapper::Main();
}
