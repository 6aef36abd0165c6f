// The current user's proxy settings through WinHTTP: automatic detection and a configuration script
// when they are on (a failed detection means a direct connection, not an error), then a fixed proxy
// server with its bypass list.
#include "platform/system_proxy.h"

#include "rules/proxy_lists.h"

#include <windows.h>
#include <winhttp.h>

namespace platform {
namespace {

// Strings that WinHTTP hands over and the caller frees with GlobalFree.
struct GlobalText
{
    LPWSTR text = nullptr;
    ~GlobalText() { if (text) GlobalFree(text); }
    std::wstring value() const { return text ? std::wstring(text) : std::wstring(); }
};

struct UserProxyConfig
{
    bool autoDetect = false;
    GlobalText autoConfigUrl, proxy, bypass;
};

struct UrlParts
{
    std::wstring scheme, host;
};

UrlParts partsOf(const std::wstring &url)
{
    URL_COMPONENTS components{};
    components.dwStructSize = sizeof components;
    components.dwSchemeLength = DWORD(-1);
    components.dwHostNameLength = DWORD(-1);
    if (!WinHttpCrackUrl(url.c_str(), DWORD(url.size()), 0, &components))
        return {};
    return {std::wstring(components.lpszScheme, components.dwSchemeLength),
            std::wstring(components.lpszHostName, components.dwHostNameLength)};
}

// What automatic detection or the configuration script say for the URL: true with the proxy (empty
// for a direct connection) when they answered, false when they could not.
bool askAutomaticConfiguration(const UserProxyConfig &config, const std::wstring &url, std::wstring &proxy)
{
    HINTERNET session = WinHttpOpen(L"Korvane Installer", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session)
        return false;
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (config.autoDetect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (config.autoConfigUrl.text) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = config.autoConfigUrl.text;
    }
    options.fAutoLogonIfChallenged = TRUE;

    WINHTTP_PROXY_INFO info{};
    const bool answered = WinHttpGetProxyForUrl(session, url.c_str(), &options, &info) != FALSE;
    GlobalText listed{info.lpszProxy}, bypass{info.lpszProxyBypass};
    WinHttpCloseHandle(session);
    if (!answered)
        return false;
    const UrlParts parts = partsOf(url);
    proxy = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY
                    && !rules::bypassesProxy(bypass.value(), parts.scheme, parts.host)
                ? rules::proxyForScheme(listed.value(), parts.scheme)
                : std::wstring();
    return true;
}

class WinSystemProxy : public SystemProxy
{
public:
    std::wstring proxyFor(const std::wstring &url) override
    {
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG raw{};
        if (!WinHttpGetIEProxyConfigForCurrentUser(&raw))
            return {};
        UserProxyConfig config;
        config.autoDetect = raw.fAutoDetect != FALSE;
        config.autoConfigUrl.text = raw.lpszAutoConfigUrl;
        config.proxy.text = raw.lpszProxy;
        config.bypass.text = raw.lpszProxyBypass;

        std::wstring proxy;
        if ((config.autoDetect || config.autoConfigUrl.text) && askAutomaticConfiguration(config, url, proxy))
            return proxy;
        // Without an automatic answer the fixed server applies, as it does for the system's own clients.
        if (!config.proxy.text)
            return {};
        const UrlParts parts = partsOf(url);
        if (parts.host.empty() || rules::bypassesProxy(config.bypass.value(), parts.scheme, parts.host))
            return {};
        return rules::proxyForScheme(config.proxy.value(), parts.scheme);
    }
};

} // namespace

std::unique_ptr<SystemProxy> createSystemProxy()
{
    return std::make_unique<WinSystemProxy>();
}

} // namespace platform
