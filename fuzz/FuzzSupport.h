#pragma once
// Shared pieces of the fuzz targets: a private scratch folder for the files the library reads
// and writes, and a user interface that answers every box at once without logging it.
#include <QByteArray>
#include <QString>

namespace FuzzSupport {
// Once per process: a quiet user interface, command-line mode, a scratch folder.
void Init();
// A path inside the scratch folder.
QString ScratchPath(const char *name);
// Writes the bytes to the path (replacing it); false when that failed.
bool WriteFile(const QString &path, const uint8_t *data, size_t size);
}  // namespace FuzzSupport
