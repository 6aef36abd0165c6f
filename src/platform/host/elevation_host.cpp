// Host stand-in for elevation: the super-user counts as elevated, and the "elevated" copy is a
// detached child started with the parameters split as Windows would split them.
#include "platform/elevation.h"

#include "rules/command_line.h"

#include <QProcess>
#include <QString>

#include <unistd.h>

namespace platform {
namespace {

constexpr std::uint32_t kErrorFileNotFound = 2;

class HostElevation final : public Elevation
{
public:
    bool isElevated() override { return geteuid() == 0; }

    ElevatedStart startElevated(const std::wstring &program, const std::wstring &parameters) override
    {
        ElevatedStart result;
        qint64 processId = 0;
        result.started = QProcess::startDetached(QString::fromStdWString(program),
                                                 rules::splitWindowsCommandLine(QString::fromStdWString(parameters)),
                                                 QString(), &processId);
        result.errorCode = result.started ? 0 : kErrorFileNotFound;
        result.processId = processId;
        return result;
    }
};

} // namespace

std::unique_ptr<Elevation> createElevation()
{
    return std::make_unique<HostElevation>();
}

} // namespace platform
