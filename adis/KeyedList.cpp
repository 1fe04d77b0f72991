#include "KeyedList.h"

namespace KeyedListDetail {

bool KeysEqual(QStringView a, QStringView b) noexcept
{
    if (a.size() != b.size())
        return false;
    const char16_t *x = a.utf16();
    const char16_t *y = b.utf16();
    for (qsizetype i = 0; i < a.size(); ++i)
        if (x[i] != y[i] && FoldChar(x[i]) != FoldChar(y[i]))
            return false;
    return true;
}

size_t KeyHash(QStringView key) noexcept
{
    // FNV-1a over the folded characters.
    uint64_t h = 1469598103934665603ull;
    const char16_t *p = key.utf16();
    for (qsizetype i = 0; i < key.size(); ++i) {
        h ^= FoldChar(p[i]);
        h *= 1099511628211ull;
    }
    return size_t(h);
}

uint64_t NextStamp() noexcept
{
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

void ThrowDuplicateKey()
{
    throw OrvexError(ErrorNumber::DuplicateKey,
                     QStringLiteral("This key is already associated with an element of this collection"));
}

void ThrowNoSuchKey()
{
    throw OrvexError(ErrorNumber::InvalidArgument, QStringLiteral("Invalid procedure call or argument"));
}

void ThrowNoSuchPosition()
{
    throw OrvexError(ErrorNumber::SubscriptOutOfRange, QStringLiteral("Subscript out of range"));
}

void ThrowInvalidArgument()
{
    throw OrvexError(ErrorNumber::InvalidArgument, QStringLiteral("Invalid procedure call or argument"));
}

}  // namespace KeyedListDetail
