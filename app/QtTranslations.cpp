#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace QtTranslations {

namespace {

// Qt's catalogues of some languages date from before Qt moved the texts of the standard dialog
// buttons ("Cancel", "&Yes", ...) from QDialogButtonBox to QPlatformTheme: a button text that the
// catalogue lacks under its present context is taken from the older one.
class QtCatalogue : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char *context, const char *sourceText, const char *disambiguation, int n) const override
    {
        QString text = QTranslator::translate(context, sourceText, disambiguation, n);
        if (text.isEmpty() && qstrcmp(context, "QPlatformTheme") == 0)
            text = QTranslator::translate("QDialogButtonBox", sourceText, disambiguation, n);
        return text;
    }
};

QPointer<QTranslator> installed;

}  // namespace

std::optional<QLocale> LocaleOfLanguage(const QString &name)
{
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    for (int value = QLocale::C + 1; value <= QLocale::LastLanguage; ++value) {
        const auto language = QLocale::Language(value);
        const QLocale locale(language);
        if (locale.language() != language)
            continue;  // no locale data for it
        if (locale.nativeLanguageName().compare(wanted, Qt::CaseInsensitive) == 0
            || QLocale::languageToString(language).compare(wanted, Qt::CaseInsensitive) == 0)
            return locale;
    }
    return std::nullopt;
}

bool Use(const std::optional<QLocale> &locale)
{
    delete installed;  // its destructor takes it out of the application's translators
    if (!locale || !QCoreApplication::instance())
        return false;
    auto translator = new QtCatalogue(QCoreApplication::instance());
    if (!translator->load(*locale, QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    installed = translator;
    return true;
}

}  // namespace QtTranslations
