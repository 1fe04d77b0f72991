#pragma once
// Whether an ADIS file arrived whole, told from its first and last bytes alone: a file that begins
// with an ADIS header line ends with the end-of-file record "ZN" as its last line. A writer that
// stopped half-way (it died, or is still writing) leaves a file without it. Old DOS and Windows
// programs end a text file with an end-of-file mark (0x1A, Ctrl-Z) after its last line, some with
// blanks or an empty line: after the "ZN" line, its line end, one such mark and trailing blanks and
// empty lines are allowed, and nothing else. This is the one judgement of a whole ADIS file. The remote runner
// judges the answer on the share this way before it takes it, and OrvexLink judges every answer
// of the herd system's ISO application, whichever road it came.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace AdisFileEnds {

// How many bytes of the start and of the end the judgement reads.
inline constexpr qsizetype kHeadBytes = 2;
inline constexpr qsizetype kTailBytes = 256;

// The file begins with an ADIS header line ("DH", "VH") or the comment line that may stand
// before one ("CN").
bool BeginsWithHeader(QByteArrayView head);
// The last line of the file is the end-of-file record "ZN" (after it only its line end, one
// end-of-file mark 0x1A, blanks and empty lines). tail holds the file's last bytes: at most
// kTailBytes, or the whole file (wholeFile).
bool EndsWithEndRecord(QByteArrayView tail, bool wholeFile);

enum class Shape {
    Empty,      // no byte at all
    AdisWhole,  // an ADIS file with its end record
    AdisCut,    // an ADIS file without it: not whole (yet)
    Other,      // anything else: nothing to tell from its bytes
};
Shape ShapeOf(QByteArrayView head, QByteArrayView tail, qint64 size);
// The shape of a local file; nothing when it cannot be read.
std::optional<Shape> ShapeOfFile(const QString &path);

}  // namespace AdisFileEnds
