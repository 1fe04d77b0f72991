// The text viewer on desktop systems other than Windows: the desktop's opener for the file.
#include "platform/TextViewer.h"

#include <QProcess>

#include "platform/Display.h"

namespace Platform {

void OpenTextViewer(const QString &path)
{
    if (!DisplayNamed())
        return;
    QProcess::startDetached(QStringLiteral("xdg-open"), {path});
}

}  // namespace Platform
