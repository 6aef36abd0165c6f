// Host stand-in for elevation: the super-user counts as elevated, and the "elevated" copy is a
// child started with the parameters split as Windows would split them.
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

    ElevatedStart startElevated(const std::wstring &program, const std::wstring &parameters, int waitMs) override
    {
        ElevatedStart result;
        // Not deleted while the child runs: QProcess's destructor would end it.
        auto *child = new QProcess;
        child->setProcessChannelMode(QProcess::ForwardedChannels);
        child->start(QString::fromStdWString(program), rules::splitWindowsCommandLine(QString::fromStdWString(parameters)));
        result.started = child->waitForStarted();
        result.errorCode = result.started ? 0 : kErrorFileNotFound;
        result.processId = child->processId();
        if (!result.started) {
            delete child;
            return result;
        }
        if (child->waitForFinished(waitMs)) {
            result.exited = child->exitStatus() == QProcess::NormalExit;
            result.exitCode = static_cast<std::uint32_t>(child->exitCode());
            delete child;
        }
        return result;
    }
};

} // namespace

std::unique_ptr<Elevation> createElevation()
{
    return std::make_unique<HostElevation>();
}

} // namespace platform
