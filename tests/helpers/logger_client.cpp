// logger_client on|off [message...]: creates the logger and logs each message at Info.
#include "logger.h"

#include <cstring>

int main(int argc, char *argv[])
{
    const bool enabled = argc > 1 && std::strcmp(argv[1], "on") == 0;
    Logger::instance(enabled);
    for (int i = 2; i < argc; ++i)
        LOG_INFO("Client", QString::fromLocal8Bit(argv[i]));
    return 0;
}
