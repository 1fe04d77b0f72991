// Whether an ADIS file arrived whole, from its first and last bytes.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "common/AdisFileEnds.h"
#include "common/TextFile.h"

using AdisFileEnds::Shape;

// Each case is judged twice, once from bytes handed in and once from a file on disk, and both must
// give the same shape; a missing file gives no shape at all.
TEST(AdisFileEndsTest, ShapeOfAFileFromItsEnds)
{
    // "ZN" plus kTailBytes filler bytes: with its CR LF, the last kTailBytes bytes are filler and
    // the line end only, so the tail never reaches the start of the line and the case expects
    // AdisCut.
    const QByteArray longLine = "ZN" + QByteArray(AdisFileEnds::kTailBytes, 'x');
    struct Case {
        const char *name;
        QByteArray bytes;
        Shape shape;
    };
    const Case cases[] = {
        {"empty", "", Shape::Empty},
        {"whole, CR LF", "DH990001\r\nVH990001\r\nEN\r\nZN\r\n", Shape::AdisWhole},
        {"whole, LF only, no line end at the end", "VH990001\nEN\nZN", Shape::AdisWhole},
        {"whole after a comment line", "CN comment\r\nDH990001\r\nZN\r\n\r\n", Shape::AdisWhole},
        {"cut before the end record", "DH990001\r\nVH990001\r\nEN\r\n", Shape::AdisCut},
        {"cut inside a line", "DH990001\r\nVN0550" + QByteArray(1000, '1'), Shape::AdisCut},
        {"end record not last", "DH990001\r\nZN\r\nVN1\r\n", Shape::AdisCut},
        {"last line longer than the tail", "DH990001\r\n" + longLine + "\r\n", Shape::AdisCut},
        {"one header line only", "DH990001", Shape::AdisCut},
        {"end-of-file mark after the line end", "DH990001\r\nEN\r\nZN\r\n\x1A", Shape::AdisWhole},
        {"end-of-file mark right after ZN", "DH990001\r\nZN\x1A", Shape::AdisWhole},
        {"end-of-file mark, then blanks and empty lines", "DH990001\r\nZN\r\n\x1A  \r\n\r\n", Shape::AdisWhole},
        {"blanks and empty lines after ZN", "DH990001\n\tZN\nZN\r\n \t\r\n\r\n", Shape::AdisWhole},
        {"end-of-file mark of a file longer than the tail", "DH990001\r\n" + QByteArray(300, 'x') + "\r\nZN\r\n\x1A",
         Shape::AdisWhole},
        {"two end-of-file marks", "DH990001\r\nZN\r\n\x1A\x1A", Shape::AdisCut},
        {"a line after the end-of-file mark", "DH990001\r\nZN\r\n\x1AVN1\r\n", Shape::AdisCut},
        {"an empty line before the end-of-file mark", "DH990001\r\nZN\r\n\r\n\x1A", Shape::AdisCut},
        {"end-of-file mark before ZN is reached", "DH990001\r\nEN\r\n\x1A", Shape::AdisCut},
        {"not ADIS", "answer\r\nZN\r\n", Shape::Other},
        {"NUL bytes", QByteArray(10, '\0'), Shape::Other},
    };
    // One folder for all cases.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // QByteArray::right gives the whole array when it is shorter than kTailBytes, so short
        // files pass head and tail that overlap.
        const QByteArray tail = c.bytes.right(AdisFileEnds::kTailBytes);
        // The full size goes along with the ends, so a file no longer than the head can be told
        // apart from a longer one.
        EXPECT_EQ(AdisFileEnds::ShapeOf(c.bytes.left(AdisFileEnds::kHeadBytes), tail, c.bytes.size()), c.shape);
        // The same path each round: each case's write replaces the file of the one before.
        const QString path = dir.filePath(QStringLiteral("file.dat"));
        ASSERT_TRUE(TextFile::WriteBytesAtomic(path, c.bytes));
        EXPECT_EQ(AdisFileEnds::ShapeOfFile(path), c.shape);
    }
    // A missing file gives std::nullopt, not Shape::Empty, which is kept for a file of zero bytes.
    EXPECT_EQ(AdisFileEnds::ShapeOfFile(dir.filePath(QStringLiteral("missing.dat"))), std::nullopt);
}
