// Numbered texts, "%x" placeholders, language satellites and version texts.
#include "common/OrvexError.h"
#include "common/SatelliteResources.h"
#include "common/StringTable.h"
#include "common/UiServices.h"
#include "common/modUtils.h"

#ifndef ORVEX_VERSION_MAJOR
// These defaults apply only when the build does not define the version macros itself.
#define ORVEX_VERSION_MAJOR 2
#define ORVEX_VERSION_MINOR 0
#define ORVEX_VERSION_PATCH 0
#endif

namespace {

QString ArgumentText(const QVariant &argument)
{
    if (!argument.isValid() || argument.isNull())
        throw OrvexError::Standard(ErrorNumber::InvalidUseOfNull);
    // A bool is written as "True" or "False" rather than Qt's lower-case "true" and "false".
    if (argument.typeId() == QMetaType::Bool)
        return argument.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return argument.toString();
}

}  // namespace

namespace modUtils {

QString GetResString(int32_t number, const std::shared_ptr<SatelliteResources> &satellite)
{
    try {
        if (!satellite)
            return StringTable::Find(number).value_or(QStringLiteral("<Missing>"));
        return satellite->LoadResString(number);
    } catch (const std::exception &) {
        return QStringLiteral("<Missing>");
    }
}

QString FormatStr(const QString &text, const QVariantList &arguments)
{
    const QString placeholder = QStringLiteral("%x");
    QString result;
    qsizetype pos = 0;
    for (const QVariant &argument : arguments) {
        // Placeholders are searched in the original text, not the result, so an argument
        // containing "%x" is never filled again.
        const qsizetype at = text.indexOf(placeholder, pos, Qt::CaseSensitive);
        if (at < 0)
            break;
        result += text.mid(pos, at - pos) + ArgumentText(argument);
        pos = at + placeholder.size();
    }
    // Surplus arguments are ignored and unfilled placeholders stay literal: "%x of %x" with {3}
    // gives "3 of %x".
    return result + text.mid(pos);
}

std::shared_ptr<SatelliteResources> LoadSatelliteDll(const QString &fileName, int16_t versionDigit, bool showErrors)
{
    if (fileName.isEmpty())
        return nullptr;
    QString className = fileName;
    // Every ".dll" in the name is removed, case-sensitively, so "lang.dll" becomes
    // "lang.clsResources" while "LANG.DLL" keeps its suffix.
    className.remove(QStringLiteral(".dll"), Qt::CaseSensitive);
    className += QStringLiteral(".clsResources");
    const auto satellite = SatelliteResources::Create(className);
    if (!satellite) {
        if (showErrors)
            Ui().MessageBox(QStringLiteral("Couldn't find/load dll for '") + fileName + QLatin1Char('\''),
                            MsgButtons::OK, MsgIcon::Critical, QStringLiteral("Error"));
        return nullptr;
    }
    // The satellite must report exactly this program's version text for the same digit, or it is
    // rejected.
    if (satellite->GetVersion() != GetVersionText(versionDigit)) {
        if (showErrors)
            Ui().MessageBox(QStringLiteral("Wrong version of dll for '") + fileName + QLatin1Char('\''), MsgButtons::OK,
                            MsgIcon::Critical, QStringLiteral("Error"));
        return nullptr;
    }
    return satellite;
}

QString FormatVersionText(int major, int minor, int revision, int16_t versionDigit)
{
    QString text = QString::number(major) + QLatin1Char('.') + QString::number(minor);
    if (revision == 0)
        return text + QString::number(versionDigit);
    return text + QLatin1Char('.') + QString::number(versionDigit) + QLatin1Char('.')
           + QStringLiteral("%1").arg(revision, 3, 10, QLatin1Char('0'));
}

QString FormatVersionCode(int major, int minor, int revision, int16_t versionDigit)
{
    QString code = QString::number(major) + QString::number(minor) + QString::number(versionDigit);
    // The revision is zero-padded to three digits: (2, 0, 7, 5) gives "205007", and revision 0
    // gives "205".
    if (revision != 0)
        code += QStringLiteral("%1").arg(revision, 3, 10, QLatin1Char('0'));
    return code;
}

QString GetVersionText(int16_t versionDigit)
{
    return FormatVersionText(ORVEX_VERSION_MAJOR, ORVEX_VERSION_MINOR, ORVEX_VERSION_PATCH, versionDigit);
}

QString AppCompanyName() { return QStringLiteral("Kavrel"); }

QString AppTitle() { return QStringLiteral("Orvex Deru DO"); }

void ReportFailure(const QString &report)
{
    // The report is the failure's one program-log line: a box nobody can see adds no second one.
    MessageBoxLoggedByCaller(report, MsgButtons::OK, MsgIcon::Critical, AppTitle());
    // The same report goes to the program log after the box, so one line is logged for each
    // failure.
    WriteProgramLog(report);
}

void ReportRunFailure(const QString &report)
{
    MessageBoxSaidByCaller(report, MsgButtons::OK, MsgIcon::Critical, AppTitle());
    WriteProgramLog(report);
}

QString GetVersionCode(int16_t versionDigit)
{
    return FormatVersionCode(ORVEX_VERSION_MAJOR, ORVEX_VERSION_MINOR, ORVEX_VERSION_PATCH, versionDigit);
}

}  // namespace modUtils
