// Arbitrary bytes as a registry file (the portable store's text format), from memory: parsed and
// written out as the store writes it. Every value read from the bytes must read back unchanged from
// the written file: a value the store cannot keep is a finding. (Lines the store does not
// understand are kept as text, and a rewrite may read such text differently: the values of the
// written file may only be more.)
#include <QList>
#include <cstdlib>
#include <tuple>

#include "fuzz/FuzzSupport.h"
#include "common/RegistryStore.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::Init();
    return 0;
}

namespace {
using Values = QList<std::tuple<QString, QString, int, QByteArray>>;

QByteArray Rewrite(const QByteArray &bytes, Values &values)
{
    return RegistryFileRewrite(bytes, [&](const QString &path, const QString &name, const RegValue &value) {
        values.append({path, name, int(value.type), value.data});
    });
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Values first, second;
    const QByteArray written = Rewrite(FuzzSupport::Bytes(data, size), first);
    Rewrite(written, second);
    for (const auto &value : first)
        if (!second.contains(value))
            std::abort();
    return 0;
}
