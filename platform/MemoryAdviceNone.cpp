// Systems without advice for huge pages (Windows gives large pages only to a privileged
// allocation, never to memory already allocated): nothing to do.
#include "platform/MemoryAdvice.h"

namespace Platform {

void AdviseHugePages(void *begin, size_t bytes) noexcept
{
    (void)begin;
    (void)bytes;
}

}  // namespace Platform
