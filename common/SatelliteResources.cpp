/*
 * Turns a class name ending in ".clsResources" into the path of a ".lng" file in the program's
 * Language folder. It reads that file and parses its Windows-1252 lines into a version, a language
 * name and a number-to-text table. Create chains the path, the read and FromBytes, and answers
 * null when any step fails. LoadResString then looks numbers up in the parsed table.
 */
#include "common/SatelliteResources.h"

#include "common/OrvexError.h"
#include "common/TextFile.h"
#include "common/modCommon.h"

#include <QDir>

namespace {

const QString ClassSuffix = QStringLiteral(".clsResources");

// The satellite's base name, or nothing when the class name could reach outside the
// program's language folder.
std::optional<QString> BaseName(const QString &className)
{
    if (!className.endsWith(ClassSuffix))
        return std::nullopt;
    const QString base = className.chopped(ClassSuffix.size());
    // A base that is empty, a dot entry, or holds a separator, drive colon or NUL could name a
    // file outside the Language folder, so it is refused: "Svenska.clsResources" gives "Svenska",
    // while "../x.clsResources" gives nothing.
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..") || base.contains(QLatin1Char('/'))
        || base.contains(QLatin1Char('\\')) || base.contains(QLatin1Char(':')) || base.contains(QChar(0)))
        return std::nullopt;
    return base;
}

}  // namespace

QString SatelliteResources::FilePathForClass(const QString &className)
{
    const auto base = BaseName(className);
    if (!base)
        return QString();
    return modCommon::GetAppFolder() + QStringLiteral("Language") + QDir::separator() + *base + QStringLiteral(".lng");
}

std::shared_ptr<SatelliteResources> SatelliteResources::Create(const QString &className)
{
    const QString path = FilePathForClass(className);
    QByteArray bytes;
    if (path.isEmpty() || !TextFile::ReadBytes(path, bytes))
        return nullptr;
    return FromBytes(bytes);
}

std::shared_ptr<SatelliteResources> SatelliteResources::FromBytes(const QByteArray &bytes)
{
    auto satellite = std::make_shared<SatelliteResources>();
    bool hasVersion = false;
    for (QString line : TextFile::DecodeWindows1252(bytes).split(QLatin1Char('\n'))) {
        // Splitting on LF and then dropping a trailing CR reads files with either CRLF or LF line
        // ends.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" (index -1), lines whose name would be empty ("=" first) and ";"
        // comment lines.
        if (eq <= 0 || line.startsWith(QLatin1Char(';')))
            continue;
        const QString name = line.left(eq).trimmed();
        // The text is kept untrimmed, so spaces around it survive. A repeated number replaces the
        // earlier text, so "302=a" followed by "302=b" keeps "b".
        const QString text = line.mid(eq + 1);
        bool isNumber = false;
        const int32_t number = name.toInt(&isNumber);
        if (isNumber) {
            satellite->texts_.insert(number, text);
        } else if (name.compare(QLatin1String("Version"), Qt::CaseInsensitive) == 0) {
            satellite->version_ = text.trimmed();
            hasVersion = true;
        } else if (name.compare(QLatin1String("Language"), Qt::CaseInsensitive) == 0) {
            satellite->language_ = text.trimmed();
        }
    }
    // A "Version=" line, even one with an empty value, is what makes the bytes count as a
    // satellite; numbered texts alone are not enough.
    if (!hasVersion)
        return nullptr;
    return satellite;
}

QString SatelliteResources::LoadResString(int32_t number) const
{
    const auto it = texts_.constFind(number);
    if (it == texts_.constEnd())
        throw OrvexError(ErrorNumber::ResourceNotFound,
                         QStringLiteral("Resource with identifier '%1' not found").arg(number));
    return *it;
}
