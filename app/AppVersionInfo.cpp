/*
 * Takes the About box's version texts from the version information of a program file, or the
 * built-in version text with an empty notice when it cannot be loaded.
 */
#include "app/AppVersionInfo.h"

#include <QCoreApplication>

#include "common/FileVersionInfo.h"
#include "common/modUtils.h"

AppVersionTexts ReadAppVersionTexts(const QString &programPath)
{
    CFileVersionInfo info;
    if (!info.Load(programPath.isEmpty() ? QCoreApplication::applicationFilePath() : programPath))
        return {modUtils::GetVersionText(2), QString()};
    // Major, minor and revision are the first three numbers of the file version.
    const FixedFileInfo &fixed = info.FixedInfo();
    // The high 16 bits of fileVersionMS give major and the low 16 give minor; the high 16 of
    // fileVersionLS give revision, so 0x00020003 yields 2 and 3.
    const int major = int(fixed.fileVersionMS >> 16);
    const int minor = int(fixed.fileVersionMS & 0xffff);
    const int revision = int(fixed.fileVersionLS >> 16);
    return {modUtils::FormatVersionText(major, minor, revision, 2), info.GetValue(CFileVersionInfo::LegalCopyright)};
}
