// Host stand-in: a host program always has its standard error stream; text goes out as UTF-8.
#include "platform/console.h"

#include <QString>

#include <cstdio>

namespace platform {

bool useParentConsoleForErrors()
{
    return true;
}

void writeErrorLine(const std::wstring &line)
{
    std::fprintf(stderr, "%s\n", QString::fromStdWString(line).toUtf8().constData());
    std::fflush(stderr);
}

} // namespace platform
