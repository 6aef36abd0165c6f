#pragma once

// The Windows firewall below the policy object. The code that walks the rule collection and adds
// rules to it gets the collection, and each new rule object, from FirewallComObjects: the system's
// are the policy's collection and NetFwRule, and a test hands in its own.
#include "platform/firewall.h"

#include <windows.h>
#include <netfw.h>

#include <functional>

namespace platform {

struct FirewallComObjects {
    // Each is called with COM initialised on the thread and hands out a reference the caller
    // releases.
    std::function<HRESULT(INetFwRules **rules)> ruleCollection;
    std::function<HRESULT(INetFwRule **rule)> newRule;

    static FirewallComObjects system();
};

std::unique_ptr<FirewallPolicy> createFirewallPolicy(FirewallComObjects objects);

} // namespace platform
