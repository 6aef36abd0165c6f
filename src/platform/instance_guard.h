#pragma once

#include <memory>
#include <string>

namespace platform {

// A named, per-logon object held while the interactive installer runs; a second copy cannot
// acquire it and gives up.
class InstanceGuard
{
public:
    virtual ~InstanceGuard() = default;
    // False when another live copy holds the guard.
    virtual bool acquire() = 0;
};

std::unique_ptr<InstanceGuard> createInstanceGuard(const std::string &key);

} // namespace platform
