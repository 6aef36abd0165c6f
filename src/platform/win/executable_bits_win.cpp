// Windows files carry no execute permission: any readable program file can be started.
#include "platform/executable_bits.h"

namespace platform {

bool markExecutable(const std::wstring &)
{
    return true;
}

} // namespace platform
