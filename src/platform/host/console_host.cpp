// Host stand-in: a host program always has its standard error stream.
#include "platform/console.h"

namespace platform {

void useParentConsoleForErrors()
{
}

} // namespace platform
