// Host: transparent huge pages for the range, where the kernel has them (Linux, madvise mode).
#include "platform/large_pages.h"

#include <cstdint>

#include <sys/mman.h>

namespace platform {

void adviseLargePages(void *data, std::size_t size)
{
#ifdef MADV_HUGEPAGE
    const std::uintptr_t largePage = std::uintptr_t(2) << 20;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + largePage - 1) & ~(largePage - 1);
    const std::uintptr_t last = (begin + size) & ~(largePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

} // namespace platform
