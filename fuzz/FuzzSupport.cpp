#include "FuzzSupport.h"

#include <memory>

#include "UiServices.h"
#include "modCommon.h"

// Sanitizer settings for speed: a smaller quarantine and no fill of fresh allocations (neither
// finds faults that the shadow memory does not), allocation stacks of eight frames. Options given
// in ASAN_OPTIONS still win.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=32:max_malloc_fill_size=0:malloc_context_size=8";
}

namespace FuzzSupport {

void Init()
{
    SetUi(std::make_shared<HeadlessUiServices>());
    modCommon::CommandLineMode = true;
}

}  // namespace FuzzSupport
