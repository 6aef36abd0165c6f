#include "launcher_process.h"

#include <QProcess>

namespace {

const int kLauncherStartTimeoutMs = 5000;

} // namespace

// On success the process object is deliberately never deleted: QProcess's destructor kills a
// running child, and the launcher must outlive the installer. Its standard channels are the
// installer's own, so no pipe ties it to this process either. Unlike a detached start, a failed
// start says why (the system's message).
bool startLauncher(const QString &launcherPath, const QString &installationFolder, QString *errorText)
{
    auto *launcher = new QProcess;
    launcher->setProgram(launcherPath);
    launcher->setWorkingDirectory(installationFolder);
    launcher->setProcessChannelMode(QProcess::ForwardedChannels);
    launcher->setInputChannelMode(QProcess::ForwardedInputChannel);
    launcher->start();
    if (launcher->waitForStarted(kLauncherStartTimeoutMs))
        return true;
    *errorText = launcher->errorString();
    delete launcher;
    return false;
}
