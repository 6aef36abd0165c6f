// Host stand-in: a host program always has its standard streams; text goes out as UTF-8.
#include "platform/console.h"

#include <QString>

#include <cstdio>

namespace platform {
namespace {

void writeLine(FILE *stream, const std::wstring &line)
{
    std::fprintf(stream, "%s\n", QString::fromStdWString(line).toUtf8().constData());
    std::fflush(stream);
}

} // namespace

void useStartingConsole(ConsoleOwner)
{
}

bool hasOutputStream()
{
    return true;
}

void writeOutputLine(const std::wstring &line)
{
    writeLine(stdout, line);
}

void writeErrorLine(const std::wstring &line)
{
    writeLine(stderr, line);
}

} // namespace platform
