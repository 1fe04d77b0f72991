/*
 * Writes and reads the marker as text lines ending in CRLF: a fixed first line, then key=value
 * lines. The optional answer-owed line holds the replaced out-file state, either as four
 * colon-separated numbers or as "none". Own fills a fresh marker for this process, and FromBytes
 * reads what ToBytes writes.
 */
#include "remote/ExchangeMarker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSysInfo>
#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

constexpr const char *kFirstLine = "OrvexIsoRemote exchange";

// For example, size 120, modified 5, changed 7 and id 42 give "120:5:7:42".
QString StateText(const std::optional<ShareFileState> &state)
{
    if (!state)
        return QStringLiteral("none");
    return QStringLiteral("%1:%2:%3:%4").arg(state->size).arg(state->modified).arg(state->changed).arg(state->id);
}

// The outer optional says whether the text parsed and the inner one holds the state. "none" yields
// an engaged outer holding nothing; three parts, or any part that is not a number, yield nothing
// at all.
std::optional<std::optional<ShareFileState>> StateFromText(const QString &text)
{
    if (text == QLatin1String("none"))
        return std::optional<ShareFileState>();
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 4)
        return std::nullopt;
    bool ok[4] = {};
    const ShareFileState state{parts[0].toLongLong(&ok[0]), parts[1].toLongLong(&ok[1]), parts[2].toLongLong(&ok[2]),
                               parts[3].toULongLong(&ok[3])};
    if (!(ok[0] && ok[1] && ok[2] && ok[3]))
        return std::nullopt;
    return std::optional<ShareFileState>(state);
}

}  // namespace

ExchangeMarker ExchangeMarker::Own(qint64 lastsSeconds)
{
    ExchangeMarker marker;
    marker.computer = QSysInfo::machineHostName();
    marker.process = QCoreApplication::applicationPid();
    marker.started = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    // A 64-bit system random number in hex without padding, so two markers from one computer and
    // process still differ.
    marker.token = QString::number(QRandomGenerator::system()->generate64(), 16);
    marker.lastsSeconds = lastsSeconds;
    return marker;
}

QByteArray ExchangeMarker::ToBytes() const
{
    QString text = QLatin1String(kFirstLine) + QStringLiteral("\r\n");
    text += QStringLiteral("computer=%1\r\nprocess=%2\r\nstarted=%3\r\ntoken=%4\r\nlasts=%5\r\n")
                .arg(computer)
                .arg(process)
                .arg(started, token)
                .arg(lastsSeconds);
    if (answerOwed)
        text += QStringLiteral("answer-owed=%1\r\n").arg(StateText(replaces));
    return text.toUtf8();
}

std::optional<ExchangeMarker> ExchangeMarker::FromBytes(const QByteArray &bytes)
{
    // Splits on any run of CR and LF and skips empty parts, so CRLF, bare LF and blank lines read
    // alike.
    const QStringList lines =
        QString::fromUtf8(bytes).split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts);
    if (lines.isEmpty() || lines.first() != QLatin1String(kFirstLine))
        return std::nullopt;
    ExchangeMarker marker;
    bool lasts = false;
    // Unknown keys are ignored, and a repeated key keeps its last value. A line without '=' takes
    // the whole line as its key and an empty value.
    for (const QString &line : lines.mid(1)) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString key = line.left(equals);
        const QString value = equals < 0 ? QString() : line.mid(equals + 1);
        if (key == QLatin1String("computer"))
            marker.computer = value;
        else if (key == QLatin1String("process"))
            marker.process = value.toLongLong();
        else if (key == QLatin1String("started"))
            marker.started = value;
        else if (key == QLatin1String("token"))
            marker.token = value;
        else if (key == QLatin1String("lasts"))
            marker.lastsSeconds = value.toLongLong(&lasts);
        else if (key == QLatin1String("answer-owed")) {
            const auto state = StateFromText(value);
            // A malformed answer-owed line rejects the whole marker rather than dropping the owed
            // answer.
            if (!state)
                return std::nullopt;
            marker.answerOwed = true;
            marker.replaces = *state;
        }
    }
    // A marker needs a token and a lasts that parsed and is positive. For example, a missing lasts
    // line or "lasts=0" yields nothing.
    if (marker.token.isEmpty() || !lasts || marker.lastsSeconds <= 0)
        return std::nullopt;
    return marker;
}

QString ExchangeMarker::Who() const
{
    return QStringLiteral("computer %1, process %2, since %3").arg(computer).arg(process).arg(started);
}

QString ExchangeMarker::PartialInFileName(const QString &inFile) const
{
    QString host = computer;
    // Every character other than a letter, digit, underscore or hyphen becomes "_". For example,
    // host "pc.local" with process 1234 and token "ab" gives "in.dat.pc_local-1234-ab.partial" for
    // "in.dat".
    host.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    return QStringLiteral("%1.%2-%3-%4.partial").arg(inFile, host).arg(process).arg(token);
}
