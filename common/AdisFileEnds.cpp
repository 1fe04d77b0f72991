#include "common/AdisFileEnds.h"

#include <QFile>

namespace AdisFileEnds {

bool BeginsWithHeader(QByteArrayView head)
{
    return head.startsWith("DH") || head.startsWith("VH") || head.startsWith("CN");
}

bool EndsWithEndRecord(QByteArrayView tail)
{
    qsizetype end = tail.size();
    while (end > 0 && (tail[end - 1] == '\n' || tail[end - 1] == '\r'))
        --end;
    qsizetype start = end;
    while (start > 0 && tail[start - 1] != '\n' && tail[start - 1] != '\r')
        --start;
    // A last line that fills the whole tail began before it: a long line is no end record.
    if (start == 0 && end == tail.size() && tail.size() >= kTailBytes)
        return false;
    return tail.sliced(start, end - start).startsWith("ZN");
}

Shape ShapeOf(QByteArrayView head, QByteArrayView tail, qint64 size)
{
    if (size == 0)
        return Shape::Empty;
    if (!BeginsWithHeader(head))
        return Shape::Other;
    return EndsWithEndRecord(tail) ? Shape::AdisWhole : Shape::AdisCut;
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
