// Arbitrary bytes as a dictionary INI file, from memory: load, and when that succeeds, save and
// load again and read a small national-like data file against the loaded dictionary (odd lengths,
// types and events reach the reader this way). Loading may raise the library's error for a
// missing or duplicate entry; anything else (a crash, another exception, a hang) is a finding.
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "bench/AdisSynth.h"
#include "fuzz/FuzzSupport.h"
#include "common/OrvexError.h"
#include "adis/clsAdisDataDict.h"
#include "adis/clsAdisDataFile.h"

namespace {
QByteArray &DataFile()
{
    static QByteArray bytes;
    return bytes;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::Init();
    // The small data file, made once and kept in memory: 1 KB holds a definition and value lines
    // of each of its five events, which is all a dictionary's items and events can act on; a
    // larger one only repeats lines and divides the rate.
    QTemporaryDir dir;
    AdisSynth::FileStats stats;
    const QString path = dir.filePath(QStringLiteral("data.adi"));
    AdisSynth::WriteDataFile(path, 1000, 7, &stats);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        DataFile() = file.readAll();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto dict = std::make_shared<clsAdisDataDict>();
    try {
        if (!dict->LoadBytes(FuzzSupport::Bytes(data, size)))
            return 0;
        clsAdisDataDict again;
        again.LoadBytes(dict->SaveBytes());
    } catch (const OrvexError &) {
        return 0;
    }

    QStringList log;
    clsAdisDataFile file;
    FuzzSupport::Input in(DataFile());
    if (file.Read(in, &log, dict)) {
        QByteArray out;
        QBuffer device(&out);
        device.open(QIODevice::WriteOnly);
        file.WriteData(device);
    }
    return 0;
}
