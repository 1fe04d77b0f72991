// The text viewer on desktop systems other than Windows: the desktop's opener for the file.
#include "TextViewer.h"

#include <QProcess>

#include "Display.h"

namespace Platform {

void OpenTextViewer(const QString &path)
{
    if (!DisplayNamed())
        return;
    QProcess::startDetached(QStringLiteral("xdg-open"), {path});
}

}  // namespace Platform
