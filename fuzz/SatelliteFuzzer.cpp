// Arbitrary bytes as a language satellite (.lng): the table is read from memory and its texts are
// asked for; a number without a text raises the library's error, anything else is a finding.
#include "fuzz/FuzzSupport.h"
#include "common/OrvexError.h"
#include "common/SatelliteResources.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto satellite = SatelliteResources::FromBytes(FuzzSupport::Bytes(data, size));
    if (!satellite)
        return 0;
    satellite->GetVersion();
    satellite->GetLanguageName();
    for (int32_t number : {0, 1, 101, 168, 170, 171, 177, -1}) {
        try {
            satellite->LoadResString(number);
        } catch (const OrvexError &) {
        }
    }
    return 0;
}
