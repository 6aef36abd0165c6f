#pragma once

// Qt-free: the Windows implementation is built with plain Win32 and standard types.
#include <string>

namespace platform {

// An unattended run reports on the standard error stream. A Windows GUI program has none of its
// own, so it borrows the console of the command prompt that started it, unless the stream was
// already redirected; elsewhere the stream is there already and nothing happens. Returns whether
// there is a stream to write to now.
bool useParentConsoleForErrors();

// Writes one line to that stream so that every character arrives: on a Windows console through
// the wide console calls (whatever the code page), to a file or pipe as UTF-8. Nothing when there
// is no stream.
void writeErrorLine(const std::wstring &line);

} // namespace platform
