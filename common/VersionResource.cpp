/*
 * Builds and reads back the Windows-style version block. BuildVersionBlock serializes a
 * VersionResource node by node through MakeNode. QueryVersionValue walks a block with ReadNode and
 * KeyIs along a backslash path of keys, and clamps every length it reads to the parent node's end,
 * so the walk stays inside the given bytes. ParseVersionTemplate turns name=value template text
 * into a VersionResource, and VersionText and ReadFixedFileInfo decode the values a query returns.
 */
#include "common/VersionResource.h"

#include <QRegularExpression>
#include <QStringList>
#include <QtEndian>

namespace {

constexpr quint16 BinaryNode = 0;
constexpr quint16 TextNode = 1;
constexpr qsizetype NodeHeader = 6;  // wLength, wValueLength, wType

// Rounds up to the next multiple of 4: 5 becomes 8, while 8 stays 8.
qsizetype Align4(qsizetype offset) { return (offset + 3) & ~qsizetype(3); }

// Appends two little-endian bytes whatever the host's byte order, which is the order every field
// of the block uses.
void Put16(QByteArray &bytes, quint16 value)
{
    char le[2];
    qToLittleEndian(value, le);
    bytes.append(le, 2);
}

void Put32(QByteArray &bytes, quint32 value)
{
    char le[4];
    qToLittleEndian(value, le);
    bytes.append(le, 4);
}

void PadTo4(QByteArray &bytes)
{
    // Adds nothing when the size is already a multiple of 4.
    while (bytes.size() % 4 != 0)
        bytes.append('\0');
}

// Writes each UTF-16 unit and then a zero unit, so "ab" takes 6 bytes; surrogate pairs go out as
// their two units.
void PutUtf16(QByteArray &bytes, QStringView text)
{
    for (QChar ch : text)
        Put16(bytes, ch.unicode());
    Put16(bytes, 0);
}

// One node; every node starts on a 32-bit boundary of the block, so padding measured from the
// node's own start is padding of the block. wLength leaves out the padding after the last child.
QByteArray MakeNode(QStringView key, quint16 type, const QByteArray &value, quint16 valueLength,
                    const QList<QByteArray> &children = {})
{
    QByteArray node;
    // Placeholder for wLength, overwritten at the end once the node's whole size is known.
    Put16(node, 0);
    Put16(node, valueLength);
    Put16(node, type);
    PutUtf16(node, key);
    // The value starts aligned after the key's NUL: "Translation" is 11 units plus NUL, 24 bytes,
    // so 6+24=30 is padded to 32.
    PadTo4(node);
    node.append(value);
    for (const QByteArray &child : children) {
        // Padding goes before each child rather than after it, so a value whose length is not a
        // multiple of 4 is padded here.
        PadTo4(node);
        node.append(child);
    }
    // Stores the total size, children included, into the first two bytes as wLength.
    qToLittleEndian(quint16(node.size()), node.data());
    return node;
}

QByteArray FixedBytes(const FixedFileInfo &f)
{
    QByteArray bytes;
    // Same word order as ReadFixedFileInfo reads back, 13 words giving FixedFileInfo::Size bytes.
    for (quint32 word :
         {f.signature, f.structVersion, f.fileVersionMS, f.fileVersionLS, f.productVersionMS, f.productVersionLS,
          f.fileFlagsMask, f.fileFlags, f.fileOS, f.fileType, f.fileSubtype, f.fileDateMS, f.fileDateLS})
        Put32(bytes, word);
    return bytes;
}

QString TableKey(quint16 language, quint16 codePage)
{
    // Eight lowercase hex digits, language first: language 0x0409 and code page 0x04b0 give
    // "040904b0".
    return QStringLiteral("%1%2").arg(language, 4, 16, QLatin1Char('0')).arg(codePage, 4, 16, QLatin1Char('0'));
}

// Callers must already know that offset + 2 lies inside block.
quint16 Read16(QByteArrayView block, qsizetype offset) { return qFromLittleEndian<quint16>(block.data() + offset); }

// A node of the block as offsets into it; all of them lie inside [start, end).
struct Node {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype keyStart = 0;
    qsizetype keyEnd = 0;  // the key's NUL
    qsizetype valueStart = 0;
    qsizetype valueSize = 0;
    qsizetype childStart = 0;
};

// Rejects a misaligned start, a header that does not fit before limit, and a wLength below the
// header size or reaching past limit; limit is the parent's end.
std::optional<Node> ReadNode(QByteArrayView block, qsizetype start, qsizetype limit)
{
    if (start % 4 != 0 || start + NodeHeader > limit)
        return std::nullopt;
    const qsizetype length = Read16(block, start);
    const qsizetype valueLength = Read16(block, start + 2);
    const quint16 type = Read16(block, start + 4);
    if (length < NodeHeader || start + length > limit)
        return std::nullopt;
    Node node;
    node.start = start;
    node.end = start + length;
    node.keyStart = start + NodeHeader;
    qsizetype p = node.keyStart;
    while (p + 2 <= node.end && Read16(block, p) != 0)
        p += 2;
    if (p + 2 > node.end)
        return std::nullopt;  // key without its NUL
    node.keyEnd = p;
    // Clamped so that a node holding only a header and a key gets an empty value at its end, never
    // an offset beyond it.
    node.valueStart = std::min(Align4(p + 2), node.end);
    // A text value counts UTF-16 units, a binary one bytes.
    node.valueSize = std::min(type == TextNode ? valueLength * 2 : valueLength, node.end - node.valueStart);
    // For a leaf this may equal or pass end; the sibling loop in QueryVersionValue tests against
    // end.
    node.childStart = Align4(node.valueStart + node.valueSize);
    return node;
}

bool KeyIs(QByteArrayView block, const Node &node, QStringView key)
{
    // Lengths are compared first, so a key that is a prefix of another never matches.
    if ((node.keyEnd - node.keyStart) / 2 != key.size())
        return false;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar ch(Read16(block, node.keyStart + 2 * i));
        if (ch.toCaseFolded() != key[i].toCaseFolded())
            return false;
    }
    return true;
}

std::optional<quint32> ParseFourNumbers(const QString &text, quint32 *low)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint32 n[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        n[i] = parts[i].trimmed().toUInt(&ok);
        if (!ok || n[i] > 0xFFFF)
            return std::nullopt;
    }
    *low = (n[2] << 16) | n[3];
    return (n[0] << 16) | n[1];
}

}  // namespace

QByteArray BuildVersionBlock(const VersionResource &resource)
{
    QList<QByteArray> tables;
    for (const VersionStringTable &table : resource.stringTables) {
        QList<QByteArray> strings;
        for (const auto &[name, text] : table.values) {
            if (text.isEmpty())
                continue;
            QByteArray value;
            PutUtf16(value, text);
            // wValueLength counts UTF-16 units including the NUL, so "1.0" gives 4.
            strings.append(MakeNode(name, TextNode, value, quint16(text.size() + 1)));
        }
        // A table node has no value of its own, only its strings as children.
        tables.append(MakeNode(TableKey(table.language, table.codePage), TextNode, {}, 0, strings));
    }
    QByteArray translations;
    for (quint32 translation : resource.translations)
        Put32(translations, translation);
    // Translation is binary, so its wValueLength counts bytes: two translations give 8.
    const QByteArray var = MakeNode(u"Translation", BinaryNode, translations, quint16(translations.size()));
    return MakeNode(
        u"VS_VERSION_INFO", BinaryNode, FixedBytes(resource.fixed), FixedFileInfo::Size,
        {MakeNode(u"StringFileInfo", TextNode, {}, 0, tables), MakeNode(u"VarFileInfo", TextNode, {}, 0, {var})});
}

// Checks the root key, then descends one path part at a time, taking the first sibling whose key
// matches. A child that fails ReadNode ends the whole query, even if a later sibling would have
// matched.
std::optional<QByteArrayView> QueryVersionValue(QByteArrayView block, QStringView subBlock)
{
    std::optional<Node> node = ReadNode(block, 0, block.size());
    if (!node || !KeyIs(block, *node, u"VS_VERSION_INFO"))
        return std::nullopt;
    const QList<QStringView> parts = subBlock.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (QStringView part : parts) {
        std::optional<Node> found;
        // Stops when fewer than a header's bytes remain before the parent's end, which is where
        // trailing padding ends a child list.
        for (qsizetype at = node->childStart; at + NodeHeader <= node->end;) {
            std::optional<Node> child = ReadNode(block, at, node->end);
            if (!child)
                return std::nullopt;
            if (KeyIs(block, *child, part)) {
                found = child;
                break;
            }
            at = Align4(child->end);
        }
        if (!found)
            return std::nullopt;
        node = found;
    }
    // An empty path, either "\" or only backslashes since empty parts are skipped, answers the
    // root's value, and only when that value is exactly 52 bytes.
    if (parts.isEmpty() && node->valueSize != FixedFileInfo::Size)
        return std::nullopt;  // "\" is the fixed record
    return block.sliced(node->valueStart, node->valueSize);
}

QString VersionText(QByteArrayView utf16)
{
    QString text;
    // Stops at the first zero unit or at the end; an odd last byte is ignored.
    for (qsizetype p = 0; p + 2 <= utf16.size(); p += 2) {
        const quint16 unit = Read16(utf16, p);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

FixedFileInfo ReadFixedFileInfo(QByteArrayView bytes)
{
    FixedFileInfo f;
    // Fewer than 52 bytes give a record with every field zero; bytes past 52 are ignored.
    if (bytes.size() < FixedFileInfo::Size)
        return f;
    quint32 *words[] = {&f.signature,        &f.structVersion, &f.fileVersionMS, &f.fileVersionLS, &f.productVersionMS,
                        &f.productVersionLS, &f.fileFlagsMask, &f.fileFlags,     &f.fileOS,        &f.fileType,
                        &f.fileSubtype,      &f.fileDateMS,    &f.fileDateLS};
    for (int i = 0; i < 13; ++i)
        *words[i] = qFromLittleEndian<quint32>(bytes.data() + 4 * i);
    return f;
}

std::optional<VersionResource> ParseVersionTemplate(const QString &text, QString *error)
{
    // Starts from fixed defaults and applies lines in order, so a later line for the same fixed
    // name overrides an earlier one, while repeated Translation lines add up.
    VersionResource resource;
    FixedFileInfo &f = resource.fixed;
    f.signature = FixedFileInfo::Signature;
    f.structVersion = 0x00010000;
    f.fileFlagsMask = 0x3F;
    f.fileOS = 0x00040004;  // Windows NT, 32-bit
    f.fileType = 1;         // application
    QList<QPair<QString, QString>> strings;
    // Reports the 1-based line number; error may be null.
    const auto fail = [&](int lineNo, const QString &why) {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(lineNo).arg(why);
        return std::nullopt;
    };
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Rejects both a line without "=" and one whose name is empty.
        if (eq <= 0)
            return fail(i + 1, QStringLiteral("expected name=value"));
        const QString name = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (name == u"Fixed.FileVersion" || name == u"Fixed.ProductVersion") {
            quint32 low = 0;
            const std::optional<quint32> high = ParseFourNumbers(value, &low);
            if (!high)
                return fail(i + 1, QStringLiteral("expected a.b.c.d"));
            (name == u"Fixed.FileVersion" ? f.fileVersionMS : f.productVersionMS) = *high;
            (name == u"Fixed.FileVersion" ? f.fileVersionLS : f.productVersionLS) = low;
        } else if (name == u"Fixed.FileType") {
            bool ok = false;
            // Decimal only, because toUInt's base defaults to 10.
            f.fileType = value.toUInt(&ok);
            if (!ok)
                return fail(i + 1, QStringLiteral("expected a number"));
        } else if (name == u"Translation") {
            static const QRegularExpression pair(QStringLiteral("^([0-9a-fA-F]{4})\\s+([0-9a-fA-F]{4})$"));
            for (const QString &item : value.split(QLatin1Char(','))) {
                const QRegularExpressionMatch m = pair.match(item.trimmed());
                if (!m.hasMatch())
                    return fail(i + 1, QStringLiteral("expected language and code page as four hex digits each"));
                // Language goes in the low half: "0409 04b0" becomes 0x04B00409.
                resource.translations.append(m.captured(1).toUInt(nullptr, 16)
                                             | (m.captured(2).toUInt(nullptr, 16) << 16));
            }
        } else {
            strings.append({name, value});
        }
    }
    if (resource.translations.isEmpty())
        return fail(lines.size(), QStringLiteral("no Translation"));
    const quint32 first = resource.translations.first();
    resource.stringTables.append({quint16(first & 0xFFFF), quint16(first >> 16), strings});
    return resource;
}
