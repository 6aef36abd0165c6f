// logger_client on|off [message...]: creates the logger and logs each message at Info. Building a
// message prints "evaluated" to stdout, so a test can tell whether the macros evaluated it.
#include "logger.h"

#include <cstdio>
#include <cstring>

namespace {
QString announce(const char *message)
{
    std::puts("evaluated");
    std::fflush(stdout);
    return QString::fromLocal8Bit(message);
}
} // namespace

int main(int argc, char *argv[])
{
    const bool enabled = argc > 1 && std::strcmp(argv[1], "on") == 0;
    Logger::instance(enabled);
    for (int i = 2; i < argc; ++i)
        LOG_INFO("Client", announce(argv[i]));
    return 0;
}
