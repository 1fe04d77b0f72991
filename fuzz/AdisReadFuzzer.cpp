// Arbitrary bytes as an ADIS file, read from memory against the national-like dictionary the way
// the converter reads a national file, then the way the link reads a herd answer (the file's own
// requests as key source, no event check); whatever was read is written back into memory. Read
// and WriteData must answer every input with true or false: no crash, no exception, no hang.
// Lines written straight from their text must come out as their values give them.
#include <QStringList>
#include <cstdlib>

#include "bench/AdisSynth.h"
#include "fuzz/FuzzSupport.h"
#include "adis/clsAdisDataDict.h"
#include "adis/clsAdisDataFile.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::Init();
    return 0;
}

namespace {

// The written bytes after the two header lines (the header carries the clock).
QByteArray Body(const QByteArray &bytes)
{
    const qsizetype first = bytes.indexOf("\r\n");
    const qsizetype second = first < 0 ? -1 : bytes.indexOf("\r\n", first + 2);
    return second < 0 ? bytes : bytes.mid(second + 2);
}

// WriteData into memory; the bytes, or none when it answered false.
bool Write(const clsAdisDataFile &file, QByteArray &out, const std::shared_ptr<clsAdisEvents> &requests = nullptr)
{
    out.clear();
    QBuffer device(&out);
    device.open(QIODevice::WriteOnly);
    return file.WriteData(device, requests);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::shared_ptr<clsAdisDataDict> dict = AdisSynth::BuildDict();
    const QByteArray bytes = FuzzSupport::Bytes(data, size);

    QStringList log;
    clsAdisDataFile file;
    {
        FuzzSupport::Input in(bytes);
        if (!file.Read(in, &log, dict))
            return 0;
    }
    QByteArray out;
    const bool written = Write(file, out);

    // The same file with every value worked out, written again: lines written straight from
    // their text must give the bytes their values give.
    for (const auto &event : *file.DataEvents())
        for (const auto &line : *event->DataLines())
            line->ItemValues();
    QByteArray out2;
    const bool written2 = Write(file, out2);
    if (written != written2 || (written && Body(out) != Body(out2)))
        std::abort();

    if (file.RequestEvents()->Count() > 0) {
        clsAdisDataFile answer;
        FuzzSupport::Input in(bytes);
        if (answer.Read(in, &log, dict, file.RequestEvents(), {.checkEventNo = false}))
            Write(answer, out, file.RequestEvents());
    }
    return 0;
}
