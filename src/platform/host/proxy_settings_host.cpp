// Host stand-in for the proxy settings: the desktop's network settings panel (its proxy page
// lives there), or the KDE proxy page when that panel cannot be started.
#include "platform/proxy_settings.h"

namespace platform {

ProxySettingsPrograms proxySettingsPrograms()
{
    return {{L"gnome-control-center", {L"network"}}, {L"systemsettings", {L"kcm_proxy"}}};
}

} // namespace platform
