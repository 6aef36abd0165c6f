// Other systems keep no wide command line: the 8-bit argument vector is the program's own.
#include "platform/wide_arguments.h"

namespace platform {

std::vector<std::wstring> wideArguments()
{
    return {};
}

} // namespace platform
