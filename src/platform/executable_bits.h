#pragma once

// Qt-free: the Windows implementation is built with standard types only.
#include <string>

namespace platform {

// Lets a placed program be started: on hosts whose files carry permission bits, everyone who may
// read it may now execute it. Windows has no such bits; there it only reports success.
bool markExecutable(const std::wstring &path);

} // namespace platform
