// Arbitrary bytes as an ADIS file, read against the national-like dictionary the way the
// converter reads a national file, then the way the link reads a herd answer (the file's own
// requests as key source, no event check); whatever was read is written back. Read and WriteData
// must answer every input with true or false: no crash, no exception, no hang.
#include <QStringList>

#include "AdisSynth.h"
#include "FuzzSupport.h"
#include "clsAdisDataDict.h"
#include "clsAdisDataFile.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::Init();
    return 0;
}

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
    file.WriteData(nullptr, out);

    if (file.RequestEvents()->Count() > 0) {
        clsAdisDataFile answer;
        if (answer.Read(in, &log, dict, file.RequestEvents(), true, false, true))
            answer.WriteData(file.RequestEvents(), out);
    }
    return 0;
}
