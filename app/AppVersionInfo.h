#pragma once
// What the About box shows of the program's own version information.
#include <QString>

struct AppVersionTexts {
    QString version;      // the version text with the version digit 2, such as "2.02"
    QString legalNotice;  // the legal-rights text
};

// The version texts of the version information of the program file at programPath (the running
// program by default). Without version information the version text is the one the program was
// built with and the legal notice is empty.
AppVersionTexts ReadAppVersionTexts(const QString &programPath = QString());
