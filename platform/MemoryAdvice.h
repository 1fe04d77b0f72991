#pragma once
// Advice to the system on how memory will be used.
#include <cstddef>
#include <cstdint>

namespace Platform {

// The size of a huge page where the system offers them (x86-64 and AArch64 with 4 KB pages).
constexpr size_t kHugePageBytes = size_t(2) << 20;

// Large blocks that are walked often are better kept in huge pages (fewer TLB misses). begin is
// aligned to a huge page and bytes a multiple of it. Only advice: where the system offers
// no such thing, nothing happens.
void AdviseHugePages(void *begin, size_t bytes) noexcept;

// The same for any block, still untouched: the whole huge pages inside it, when it spans at least
// four (smaller blocks gain nothing worth the advice).
inline void AdviseHugePagesWithin(const void *block, size_t bytes) noexcept
{
    constexpr uintptr_t kHuge = kHugePageBytes;
    if (bytes < 4 * kHuge)
        return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHuge - 1);
    if (end > begin)
        AdviseHugePages(reinterpret_cast<void *>(begin), end - begin);
}

}  // namespace Platform
