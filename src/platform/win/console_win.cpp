// A GUI-subsystem program starts without a console. When its standard error stream is not
// redirected, attach to the console of the process that started it (a command prompt) and send
// the stream there.
#include "platform/console.h"

#include <windows.h>

#include <cstdio>

namespace platform {

void useParentConsoleForErrors()
{
    const HANDLE current = GetStdHandle(STD_ERROR_HANDLE);
    if (current != nullptr && current != INVALID_HANDLE_VALUE)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    FILE *stream = nullptr;
    freopen_s(&stream, "CONOUT$", "w", stderr);
}

} // namespace platform
