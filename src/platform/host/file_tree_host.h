#pragma once

// Test seam of the host build: another program changing a folder at the very moment it is read.
#include <functional>
#include <string>

namespace platform {

// Called with each name a listing has read, before its kind is asked for.
using ListingObserver = std::function<void(const std::wstring &directory, const std::wstring &name)>;
void setListingObserver(ListingObserver observer);

} // namespace platform
