// Host stand-in: POSIX lets a file that programs hold open be renamed and removed, so no one needs
// to be named.
#include "platform/file_users.h"

namespace platform {

std::vector<FileUser> programsUsing(const std::wstring &)
{
    return {};
}

} // namespace platform
