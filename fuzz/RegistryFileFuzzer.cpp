// Arbitrary bytes as a registry file (the portable store's text format), from memory: parsed and
// written out as the store writes it. The written file must read back to the same values: a value
// the store cannot keep is a finding. (Lines the store does not understand are kept as they
// stand, so their bytes may settle only on a later rewrite.)
#include <QList>
#include <cstdlib>
#include <tuple>

#include "FuzzSupport.h"
#include "RegistryStore.h"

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
    if (first != second)
        std::abort();
    return 0;
}
