// The program log: a trace switched on by the presence of the file.
#include "common/Clock.h"
#include "common/TextFile.h"
#include "common/modCommon.h"
#include "common/modUtils.h"
#include "platform/FolderHandle.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

// The log is rotated once its size passes this many bytes (2000000), checked before each line is
// written.
constexpr qint64 RotationLimit = 2000000;

// The long time format without its time-zone part (the general date form shows none).
QString LongTimeWithoutZone(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    // Apostrophes toggle quoting, so a 't' inside quoted literal text is kept; only an unquoted
    // 't', the time-zone letter of the format, is dropped.
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result += c;
    }
    // Trimming removes the blank left where the zone stood, as in "h:mm:ss AP t" becoming "h:mm:ss
    // AP".
    return result.trimmed();
}

QString GeneralDate(const QDateTime &moment)
{
    const QLocale locale = QLocale::system();
    const QTime time = moment.time();
    QString text = locale.toString(moment.date(), QLocale::ShortFormat);
    // A moment at exactly midnight shows the date alone.
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
        text += QLatin1Char(' ') + locale.toString(time, LongTimeWithoutZone(locale));
    return text;
}

}  // namespace

namespace modUtils {

QString Printable(const QString &text)
{
    QString shown = text;
    for (QChar &c : shown)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    return shown;
}

QString OneLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // A CR LF pair counts as one break, so it gives one space, not two.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            line += QLatin1Char(' ');
            continue;
        }
        line += c;
    }
    // Any control character left, such as a tab, becomes '?', so the tab after the date and the
    // closing CR LF stay the only ones in a log line.
    return Printable(line);
}

QString GeneralDateText(const QDateTime &moment) { return GeneralDate(moment); }

QString ProgramLogPath() { return modCommon::GetAppFolder() + modCommon::GetAppName() + QStringLiteral(".log"); }

int32_t QueryFileSize(const QString &path)
{
    const QFileInfo info(path);
    // -1 answers both a missing path and a folder.
    if (!info.isFile())
        return -1;
    return int32_t(info.size());
}

void WriteProgramLog(const QString &text)
{
    try {
        const QString path = ProgramLogPath();
        if (!FileExists(path))
            return;  // the trace is off
        if (TextFile::IsReadOnly(path))
            return;  // read-only for every user, root too
        // A working file of the program folder: never written through a link at its name.
        QFile file;
        if (!Platform::OpenForAppendWithoutLink(file, path))
            return;
        if (QFileInfo(path).size() > RotationLimit) {
            // Dropping the four characters of ".log" turns "X.log" into "X.old".
            const QString rotation = path.chopped(4) + QStringLiteral(".old");
            QFile::remove(rotation);
            // When the copy fails the log is kept whole and this line is lost.
            if (!QFile::copy(path, rotation))
                return;
            // The open handle is closed before the file it points at is removed.
            file.close();
            if (!QFile::remove(path))
                return;
            // An empty log is written first, then opened again for appending.
            if (!TextFile::WriteBytesAtomic(path, {}) || !Platform::OpenForAppendWithoutLink(file, path))
                return;
        }
        const QString line = GeneralDate(Clock::Now()) + QLatin1Char('\t') + OneLine(text) + QStringLiteral("\r\n");
        file.write(TextFile::EncodeWindows1252(line));
    } catch (...) {
        // The trace never disturbs the program.
    }
}

}  // namespace modUtils
