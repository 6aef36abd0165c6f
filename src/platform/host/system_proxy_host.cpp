// Host stand-in for the system proxy: none. libcurl then keeps honouring the usual environment
// variables (http_proxy, https_proxy, no_proxy), which is how other systems name a proxy.
#include "platform/system_proxy.h"

namespace platform {
namespace {
class HostSystemProxy : public SystemProxy
{
public:
    std::wstring proxyFor(const std::wstring &) override { return {}; }
};
} // namespace

std::unique_ptr<SystemProxy> createSystemProxy()
{
    return std::make_unique<HostSystemProxy>();
}

} // namespace platform
