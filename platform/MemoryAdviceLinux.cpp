// Memory advice on Linux: transparent huge pages through madvise.
#include "platform/MemoryAdvice.h"

#include <sys/mman.h>

namespace Platform {

void AdviseHugePages(void *begin, size_t bytes) noexcept
{
#ifdef MADV_HUGEPAGE  // kernel headers older than transparent huge pages lack it
    madvise(begin, bytes, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)bytes;
#endif
}

}  // namespace Platform
