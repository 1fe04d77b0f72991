#include "AppVersionInfo.h"

#include "modUtils.h"

AppVersionTexts ReadAppVersionTexts(const QString &programPath)
{
    Q_UNUSED(programPath);
    // Until the program carries a version block of its own, the texts the build was made with.
    return {modUtils::GetVersionText(2), QStringLiteral("Copyright (C) Kavrel. All rights reserved.")};
}
