#include "FuzzSupport.h"

#include <memory>

#include "UiServices.h"
#include "modCommon.h"

// Sanitizer settings for speed. The quarantine keeps the last 4 MB freed, many times what one input
// frees, so a use after free within an input is still caught; a larger one only cycles through
// memory the cache no longer holds. No fill of fresh allocations (the shadow memory finds a read of
// them anyway), allocation stacks of four frames. Options given in ASAN_OPTIONS still win: replay a
// finding with ASAN_OPTIONS=malloc_context_size=30 for full allocation stacks.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=4:max_malloc_fill_size=0:malloc_context_size=4";
}

namespace FuzzSupport {

void Init()
{
    SetUi(std::make_shared<HeadlessUiServices>());
    modCommon::CommandLineMode = true;
}

}  // namespace FuzzSupport
