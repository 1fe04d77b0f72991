#pragma once
// Showing a text file to the user in the system's text viewer.
#include <QString>

namespace Platform {

// Opens the file in the text viewer and returns at once. Nothing happens where no display is
// named, since a viewer would have nowhere to show.
void OpenTextViewer(const QString &path);

}  // namespace Platform
