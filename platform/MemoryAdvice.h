#pragma once
// Advice to the system on how memory will be used.
#include <cstddef>

namespace Platform {

// Large blocks that are walked often are better kept in huge pages (fewer TLB misses). begin is
// aligned to a huge page (2 MB) and bytes a multiple of it. Only advice: where the system offers
// no such thing, nothing happens.
void AdviseHugePages(void *begin, size_t bytes) noexcept;

}  // namespace Platform
