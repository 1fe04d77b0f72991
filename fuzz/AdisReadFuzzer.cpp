// Arbitrary bytes as an ADIS file, read against the national-like dictionary the way the
// converter reads a national file, then the way the link reads a herd answer (the file's own
// requests as key source, no event check); whatever was read is written back. Read and WriteData
// must answer every input with true or false: no crash, no exception, no hang. Lines written
// straight from their text must come out as their values give them.
#include <QFile>
#include <QStringList>
#include <cstdlib>

#include "AdisSynth.h"
#include "FuzzSupport.h"
#include "clsAdisDataDict.h"
#include "clsAdisDataFile.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::Init();
    return 0;
}

namespace {

// The bytes of a written file after its two header lines (the header carries the clock).
QByteArray Body(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    const qsizetype first = bytes.indexOf("\r\n");
    const qsizetype second = first < 0 ? -1 : bytes.indexOf("\r\n", first + 2);
    return second < 0 ? bytes : bytes.mid(second + 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::shared_ptr<clsAdisDataDict> dict = AdisSynth::BuildDict();
    static const QString in = FuzzSupport::ScratchPath("in.adi");
    static const QString out = FuzzSupport::ScratchPath("out.adi");
    if (!FuzzSupport::WriteFile(in, data, size))
        return 0;

    QStringList log;
    clsAdisDataFile file;
    if (!file.Read(in, &log, dict))
        return 0;
    const bool written = file.WriteData(nullptr, out);

    // The same file with every value worked out before writing.
    static const QString out2 = FuzzSupport::ScratchPath("out2.adi");
    clsAdisDataFile parsed;
    if (parsed.Read(in, nullptr, dict)) {
        for (const auto &event : *parsed.DataEvents())
            for (const auto &line : *event->DataLines())
                line->ItemValues();
        const bool written2 = parsed.WriteData(nullptr, out2);
        if (written != written2 || (written && Body(out) != Body(out2)))
            std::abort();
    }

    if (file.RequestEvents()->Count() > 0) {
        clsAdisDataFile answer;
        if (answer.Read(in, &log, dict, file.RequestEvents(), true, false, true))
            answer.WriteData(file.RequestEvents(), out);
    }
    return 0;
}
