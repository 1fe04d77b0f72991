#include "FuzzSupport.h"

#include <memory>

#include "UiServices.h"
#include "modCommon.h"

namespace FuzzSupport {

void Init()
{
    SetUi(std::make_shared<HeadlessUiServices>());
    modCommon::CommandLineMode = true;
}

}  // namespace FuzzSupport
