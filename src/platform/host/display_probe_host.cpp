// Host stand-in for the primary screen's probe: it reports nothing, and Qt's own factor stands.
#include "platform/display_probe.h"

namespace platform {
namespace {

class HostDisplayProbe final : public DisplayProbe
{
public:
    std::optional<PrimaryDisplay> probePrimaryDisplay() override { return std::nullopt; }
};

} // namespace

std::unique_ptr<DisplayProbe> createDisplayProbe()
{
    return std::make_unique<HostDisplayProbe>();
}

} // namespace platform
