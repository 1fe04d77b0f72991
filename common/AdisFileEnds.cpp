#include "common/AdisFileEnds.h"

#include <QFile>

namespace AdisFileEnds {

namespace {

constexpr char kEndOfFileMark = 0x1A;  // Ctrl-Z, as DOS and old Windows programs end a text file

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Where the file's last line ends once what may follow the end record is left aside: blanks and
// empty lines, before them one end-of-file mark, and before that the end record's line end.
qsizetype EndOfLastLine(QByteArrayView tail)
{
    qsizetype end = tail.size();
    while (end > 0 && (IsLineEnd(tail[end - 1]) || IsBlank(tail[end - 1])))
        --end;
    if (end > 0 && tail[end - 1] == kEndOfFileMark) {
        --end;
        if (end > 0 && tail[end - 1] == '\n')
            --end;
        if (end > 0 && tail[end - 1] == '\r')
            --end;
    }
    return end;
}

}  // namespace

bool BeginsWithHeader(QByteArrayView head)
{
    return head.startsWith("DH") || head.startsWith("VH") || head.startsWith("CN");
}

bool EndsWithEndRecord(QByteArrayView tail, bool wholeFile)
{
    const qsizetype end = EndOfLastLine(tail);
    qsizetype start = end;
    while (start > 0 && !IsLineEnd(tail[start - 1]))
        --start;
    // A last line that reaches back to the start of a tail that is not the whole file began
    // before it: it is no end record, whatever its visible part holds.
    if (start == 0 && !wholeFile)
        return false;
    return tail.sliced(start, end - start).startsWith("ZN");
}

Shape ShapeOf(QByteArrayView head, QByteArrayView tail, qint64 size)
{
    if (size == 0)
        return Shape::Empty;
    if (!BeginsWithHeader(head))
        return Shape::Other;
    return EndsWithEndRecord(tail, tail.size() >= size) ? Shape::AdisWhole : Shape::AdisCut;
}

std::optional<Shape> ShapeOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    const QByteArray head = file.read(kHeadBytes);
    if (size > kTailBytes && !file.seek(size - kTailBytes))
        return std::nullopt;
    const QByteArray tail = size > kTailBytes ? file.read(kTailBytes) : head + file.readAll();
    return ShapeOf(head, tail, size);
}

}  // namespace AdisFileEnds
