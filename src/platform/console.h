#pragma once

namespace platform {

// An unattended run reports on the standard error stream. A Windows GUI program has none of its
// own, so it borrows the console of the command prompt that started it, unless the stream was
// already redirected; elsewhere the stream is there already and nothing happens.
void useParentConsoleForErrors();

} // namespace platform
