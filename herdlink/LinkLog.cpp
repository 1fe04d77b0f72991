// The two layouts of the link log: the messages of an answer's reading, and the identities that
// failed the identity check.
#include "herdlink/TarvoCom.h"
#include "common/StringTable.h"

#include "common/Clock.h"
#include "common/TextFile.h"
#include "adis/clsAdisDataFile.h"
#include "adis/modADIS.h"
#include "common/modCommon.h"
#include "common/modUtils.h"

namespace modTarvoCom {

namespace {

using modCommon::ResText;

// Lines are ended by CR LF, the last one too.
QString JoinLines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

// Replaces the file whole; a file that cannot be written is offered to the user for Retry or
// Cancel, also in a headless run, and keeps its earlier content unless a write succeeds.
bool SaveLinkLog(const QString &path, const QStringList &lines, QString *writeError = nullptr)
{
    return modADIS::SaveFileWithRetry(path, TextFile::EncodeWindows1252(JoinLines(lines)), writeError);
}

}  // namespace

QString LinkLogTitleLine()
{
    // Company and program title as in the sender of the ADIS headers the program writes.
    return modADIS::HeaderSender() + QLatin1Char(' ') + modUtils::GetVersionText(2) + QStringLiteral("  ")
           + modUtils::GeneralDateText(Clock::Now());
}

bool WriteLinkLog(const QString &path, clsAdisDataFile &dataFile, const QStringList &messages, QString *writeError)
{
    try {
        QStringList lines{LinkLogTitleLine(), QString()};
        if (!dataFile.FilePath().isEmpty()) {
            const QString sender = dataFile.Sender() + QLatin1Char(' ') + dataFile.ProcessComputerType()
                                   + QLatin1Char(' ') + dataFile.SenderVersion();
            if (sender != QStringLiteral("  "))
                lines << sender << QString();
            lines << dataFile.FilePath() << QString();
        }
        lines << messages << QStringLiteral("*****");
        return SaveLinkLog(path, lines, writeError);
    } catch (const std::exception &) {
        return false;
    }
}

bool WriteIdCheckLog(const QList<QVariantList> &invalid, const QList<QVariantList> &duplicates)
{
    if (invalid.isEmpty() && duplicates.isEmpty())
        return false;
    try {
        QStringList lines{LinkLogTitleLine()};
        if (!invalid.isEmpty()) {
            lines << ResText(TextId::InvalidIds);
            for (const QVariantList &entry : invalid) {
                // An animal without an official identity has nothing to show.
                if (entry.size() > 1 && !entry.at(1).isNull())
                    lines << modUtils::FormatStr(ResText(TextId::CowWithId), entry);
            }
        }
        if (!duplicates.isEmpty()) {
            lines << ResText(TextId::DuplicateIds);
            for (const QVariantList &entry : duplicates)
                lines << modUtils::FormatStr(ResText(TextId::CowWithId), entry);
        }
        return SaveLinkLog(GetLinkLogFilePath(), lines);
    } catch (const std::exception &) {
        return false;
    }
}

}  // namespace modTarvoCom
