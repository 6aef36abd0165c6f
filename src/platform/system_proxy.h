#pragma once

// Qt-free: the Windows implementation is built with plain Win32 and standard types.
#include <memory>
#include <string>

namespace platform {

// The proxy the system's settings name for an address about to be fetched.
class SystemProxy
{
public:
    virtual ~SystemProxy() = default;
    // `url` is the whole address. Returns the proxy as "host:port" (or with a scheme, e.g.
    // "socks4://host:port"), or an empty string for a direct connection. Asked before every attempt,
    // so that a change the user makes in the settings applies to the next one.
    virtual std::wstring proxyFor(const std::wstring &url) = 0;
};

std::unique_ptr<SystemProxy> createSystemProxy();

} // namespace platform
