#include "fuzz/FuzzSupport.h"

#include <memory>

#include "common/UiServices.h"
#include "common/modCommon.h"

// Sanitizer settings for speed. The quarantine keeps the last 4 MB freed, many times what one input
// frees, so a use after free within an input is still caught; a larger one only cycles through
// memory the cache no longer holds. No fill of fresh allocations (the shadow memory finds a read of
// them anyway), and no stack taken at each allocation and free (taking them is a tenth of the
// time): a report shows where the fault happened, and a replay of the saved input with
// ASAN_OPTIONS=malloc_context_size=30 shows where the memory was allocated and freed. Options
// given in ASAN_OPTIONS win.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=4:max_malloc_fill_size=0:malloc_context_size=0";
}

namespace FuzzSupport {

void Init()
{
    SetUi(std::make_shared<HeadlessUiServices>());
    modCommon::CommandLineMode = true;
}

}  // namespace FuzzSupport
