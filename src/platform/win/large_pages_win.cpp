// Windows: nothing. Its large pages need the "Lock pages in memory" privilege, which an ordinary
// user does not hold, and are never given to an ordinary allocation on their own.
#include "platform/large_pages.h"

namespace platform {

void adviseLargePages(void *, std::size_t)
{
}

} // namespace platform
