// Arbitrary bytes as a dictionary INI file: Load, and when it succeeds, Save and Load again and
// read a small national-like data file against the loaded dictionary (odd lengths, types and
// events reach the reader this way). Load may raise the library's error for a missing or
// duplicate entry; anything else (a crash, another exception, a hang) is a finding.
#include <QStringList>

#include "AdisSynth.h"
#include "FuzzSupport.h"
#include "OrvexError.h"
#include "clsAdisDataDict.h"
#include "clsAdisDataFile.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::Init();
    AdisSynth::FileStats stats;
    AdisSynth::WriteDataFile(FuzzSupport::ScratchPath("data.adi"), 3000, 7, &stats);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString ini = FuzzSupport::ScratchPath("dict.ini");
    static const QString saved = FuzzSupport::ScratchPath("saved.ini");
    static const QString adis = FuzzSupport::ScratchPath("data.adi");
    static const QString out = FuzzSupport::ScratchPath("out.adi");
    if (!FuzzSupport::WriteFile(ini, data, size))
        return 0;

    auto dict = std::make_shared<clsAdisDataDict>();
    try {
        if (!dict->Load(ini))
            return 0;
        dict->Save(saved);
        clsAdisDataDict again;
        again.Load(saved);
    } catch (const OrvexError &) {
        return 0;
    }

    QStringList log;
    clsAdisDataFile file;
    if (file.Read(adis, &log, dict))
        file.WriteData(nullptr, out);
    return 0;
}
