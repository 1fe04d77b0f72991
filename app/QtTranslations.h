#pragma once
// Qt's own texts (the buttons and labels of its open-file, print and message dialogs) in the
// language of the program's language satellite, from the translations of Qt that the system has
// installed (Debian: qt6-translations-l10n). Without them Qt's dialogs stay English.
#include <QLocale>
#include <QString>
#include <optional>

namespace QtTranslations {

// The locale of a language as a satellite names it ("Svenska"): the language whose own name or
// English name it is, letter case aside. Nothing for a name no language has.
std::optional<QLocale> LocaleOfLanguage(const QString &name);

// Installs Qt's translations for the locale ("qt_<locale>.qm" in Qt's translations folder, which
// brings its module catalogues along) in place of those installed before; with nothing, or where
// the system has none for the locale, Qt speaks English. True when translations are installed.
bool Use(const std::optional<QLocale> &locale);

}  // namespace QtTranslations
