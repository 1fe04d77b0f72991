// Child processes on Windows: CreateProcess takes the show-window value and the creation flags.
// There are no termination signals to relay, so the guard does nothing.
#include "platform/ChildProcess.h"

#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>  // STARTUPINFO for the show-window value

namespace Platform {

void SetStartOptions(QProcess &process, int16_t showWindow, int32_t creationFlags)
{
    process.setCreateProcessArgumentsModifier([showWindow, creationFlags](QProcess::CreateProcessArguments *args) {
        args->flags |= DWORD(creationFlags);
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = WORD(showWindow);
    });
}

namespace ChildProcessEnd {

void EndWithParent(QProcess &process) { Q_UNUSED(process); }

Guard::Guard(QProcess &process) : process_(process) {}

Guard::~Guard() = default;

void Guard::EndIfAsked() {}

}  // namespace ChildProcessEnd
}  // namespace Platform
