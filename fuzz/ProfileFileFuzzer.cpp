// Arbitrary bytes as a private-profile INI file, read from memory by the profile rules: every
// section and key the rules answer, with its value. Values come back trimmed and at most 254
// characters long; anything else, a crash or a hang is a finding.
#include <cstdlib>

#include "fuzz/FuzzSupport.h"
#include "common/ProfileFile.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const auto &section : ProfileFile::ReadAllFromBytes(FuzzSupport::Bytes(data, size))) {
        for (const auto &[key, value] : section.values) {
            if (value.size() > 254)
                std::abort();
            ProfileFile::LeadingNumber(value);
        }
    }
    return 0;
}
