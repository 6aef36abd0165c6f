#include "launcher_process.h"

#include <QProcess>

#include <memory>
#include <vector>

namespace {

const int kLauncherStartTimeoutMs = 5000;

// The process objects of started launchers, kept until the program ends and never deleted:
// QProcess's destructor kills a running child, and the launcher must outlive the installer.
std::vector<QProcess *> &startedLaunchers()
{
    static auto *started = new std::vector<QProcess *>;
    return *started;
}

} // namespace

// The launcher's standard channels are the installer's own, so no pipe ties it to this process.
// Unlike a detached start, a failed start says why (the system's message).
bool startLauncher(const QString &launcherPath, const QString &installationFolder, QString *errorText)
{
    auto launcher = std::make_unique<QProcess>();
    launcher->setProgram(launcherPath);
    launcher->setWorkingDirectory(installationFolder);
    launcher->setProcessChannelMode(QProcess::ForwardedChannels);
    launcher->setInputChannelMode(QProcess::ForwardedInputChannel);
    launcher->start();
    if (!launcher->waitForStarted(kLauncherStartTimeoutMs)) {
        *errorText = launcher->errorString();
        return false;
    }
    startedLaunchers().push_back(launcher.release());
    return true;
}
