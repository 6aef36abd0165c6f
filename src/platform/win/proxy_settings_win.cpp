// The Settings page for proxies, or the connections tab of the Internet Options applet.
#include "platform/proxy_settings.h"

namespace platform {

ProxySettingsPrograms proxySettingsPrograms()
{
    return {{L"cmd", {L"/c", L"start", L"ms-settings:network-proxy"}},
            {L"rundll32.exe", {L"shell32.dll,Control_RunDLL", L"inetcpl.cpl,,4"}}};
}

} // namespace platform
