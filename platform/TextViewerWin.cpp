// The text viewer on Windows: Notepad.
#include "platform/TextViewer.h"

#include <QProcess>

namespace Platform {

void OpenTextViewer(const QString &path) { QProcess::startDetached(QStringLiteral("notepad"), {path}); }

}  // namespace Platform
