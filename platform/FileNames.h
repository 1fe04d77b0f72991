#pragma once
// The system's conventions for the names of files.
#include <QString>

namespace Platform {

// The file name of a program built under baseName: the system's executable suffix appended.
QString ProgramFileName(const QString &baseName);

// How paths compare: without letter case where the file system ignores it (Windows).
Qt::CaseSensitivity PathCaseSensitivity();

// The file-dialog pattern that matches every file.
QString EveryFilePattern();

// True when the path cannot name a file here: one of its names is longer than the file system
// takes for a name, or the whole is longer than a path may be.
bool NameTooLong(const QString &path);

}  // namespace Platform
