// Host stand-in for file versions: programs here carry no version resource.
#include "platform/file_version.h"

namespace platform {

std::wstring fileVersion(const std::wstring & /*path*/)
{
    return {};
}

} // namespace platform
