#pragma once

// Qt-free: the Windows implementation is built with standard types only.
#include <cstddef>

namespace platform {

// Asks the system to back the whole large pages inside [data, data + size) with large pages, so that
// filling a freshly allocated buffer of many megabytes takes a few page faults instead of one per
// 4 KiB page (each fault is costly, notably in virtual machines). Only a hint: contents, size and
// ownership stay as they are, and nothing happens where the system offers no such pages.
void adviseLargePages(void *data, std::size_t size);

} // namespace platform
