// Host stand-in: no system error box; the log line is what a developer reads.
#include "platform/message_box.h"

namespace platform {

void showErrorMessage(const std::wstring &, const std::wstring &)
{
}

void showInformation(const std::wstring &, const std::wstring &)
{
}

} // namespace platform
