// Takes the installer's single-instance guard as the installer does, says whether it got it
// ("held" or "refused") and keeps it until its standard input closes or it is killed.
#include "platform/instance_guard.h"
#include "startup.h"

#include <cstdio>

int main()
{
    const auto guard = platform::createInstanceGuard(startup::kInstanceKey);
    const bool held = guard->acquire();
    std::puts(held ? "held" : "refused");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return held ? 0 : 1;
}
