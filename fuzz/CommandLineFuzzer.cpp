// Arbitrary bytes as command lines: one text split the Windows way and the option way, the same
// text as arguments that arrive one by one (NUL separates them), and the delimiter splitter.
// At most ten option pieces come back, and a value passed as one argument is never cut.
#include <QStringList>
#include <cstdlib>

#include "fuzz/FuzzSupport.h"
#include "common/modUtils.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(FuzzSupport::Bytes(data, size));
    const QStringList windows = modUtils::SplitWindowsArguments(text);

    QStringList pieces;
    const int16_t count = modUtils::SplitCommandLineText(pieces, text);
    if (count < 0 || count > 10)
        std::abort();

    const QStringList arguments = text.split(QChar(0));
    QStringList argPieces;
    const int16_t argCount = modUtils::SplitCommandArguments(argPieces, arguments);
    if (argCount < 0 || argCount > 10)
        std::abort();
    // Every argument that opens no option arrives whole in some piece.
    for (const QString &argument : arguments) {
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')))
            continue;
        bool found = false;
        for (const QString &piece : argPieces)
            found = found || piece.contains(argument);
        if (!found && argCount < 10)
            std::abort();
    }

    QStringList split;
    modUtils::SplitToCollection(text, split, QLatin1Char(','), true, true, true);
    modUtils::SplitToArray(text, split, QLatin1Char(' '));
    (void)windows;
    return 0;
}
