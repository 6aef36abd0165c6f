#include "unattended_run.h"

#include "existing_installation.h"
#include "install_manager.h"
#include "logger.h"
#include "platform/console.h"
#include "platform/instance_guard.h"
#include "rules/paths.h"
#include "startup.h"
#include "win_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace startup {
namespace {

const char *const kCategory = "Installer";

void say(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Reports the outcome once, in the log and on the error stream, and ends the event loop.
class Outcome
{
public:
    bool decided() const { return m_code >= 0; }
    int code() const { return m_code; }

    void decide(int code, const QString &message)
    {
        if (decided())
            return;
        m_code = code;
        say(message);
        if (code == InstalledExitCode)
            LOG_INFO(kCategory, QStringLiteral("Unattended install ended: ") + message);
        else
            LOG_ERROR(kCategory, QStringLiteral("Unattended install ended with exit code %1: %2").arg(code).arg(message));
        QCoreApplication::exit(code);
    }

private:
    int m_code = -1;
};

int install(InstallManager &installManager)
{
    Outcome outcome;
    InstallManager *engine = &installManager;
    const QString folder = engine->getInstallPath();
    // Finalisation announces 100 again; one line per figure is enough.
    auto lastShown = std::make_shared<int>(-1);
    QObject::connect(engine, &InstallManager::installProgressChanged, engine, [engine, lastShown] {
        if (engine->installProgress() == *lastShown)
            return;
        *lastShown = engine->installProgress();
        say(QStringLiteral("Progress: %1%").arg(*lastShown));
    });
    QObject::connect(engine, &InstallManager::insufficientDiskSpace, engine, [&outcome, folder] {
        outcome.decide(DiskSpaceExitCode,
                       QStringLiteral("Not enough disk space: the installation needs 3 GiB free for ") + folder);
    });
    QObject::connect(engine, &InstallManager::downloadFailed, engine, [&outcome, engine] {
        outcome.decide(InstallFailedExitCode, QStringLiteral("Installation failed: ") + engine->lastFailureReason());
    });
    QObject::connect(engine, &InstallManager::installComplete, engine, [&outcome, folder] {
        outcome.decide(InstalledExitCode, QStringLiteral("Korvane was installed in ") + folder);
    });
    QObject::connect(engine, &InstallManager::firewallRuleFailed, engine, [] {
        say(QStringLiteral("Firewall rules were not added: run the installer elevated to add them."));
    });

    say(QStringLiteral("Installing Korvane into ") + folder);
    LOG_INFO(kCategory, QStringLiteral("Unattended install into ") + folder);
    // Started from the event loop, so that an outcome decided at once can still end it.
    QTimer::singleShot(0, engine, [engine] { engine->startInstall(true); });
    QCoreApplication::exec();
    // The firewall step reports through the event queue after finalisation; let it speak.
    QCoreApplication::sendPostedEvents(engine);
    return outcome.decided() ? outcome.code() : InstallFailedExitCode;
}

} // namespace

int reportBadCommandLine(const QString &error)
{
    platform::useParentConsoleForErrors();
    say(error);
    say(QStringLiteral("Usage: KorvaneInstaller /quiet [/dir=<folder>]"));
    return BadCommandLineExitCode;
}

int runUnattended(int argc, char **argv, const rules::UnattendedOptions &options)
{
    platform::useParentConsoleForErrors();

    // Declared in construction order; destroyed in reverse, as in the interactive run.
    QCoreApplication app(argc, argv);
    std::unique_ptr<platform::InstanceGuard> guard = platform::createInstanceGuard(kInstanceKey);
    if (!guard->acquire()) {
        say(QStringLiteral("Another copy of the Korvane installer is running."));
        return AnotherCopyExitCode;
    }
    QCoreApplication::setApplicationName(QStringLiteral("KorvaneInstaller"));

    auto winManager = std::make_shared<WinManager>();
    EngineServices services = EngineServices::system();
    services.elevationPrompt = false;
    auto installManager = std::make_unique<InstallManager>(nullptr, winManager, services);

    if (winManager->isWindowsVersionUnsupported()) {
        LOG_ERROR(kCategory, "Windows version is older than Windows 10 1803.");
        say(QStringLiteral("Korvane needs Windows 10 version 1803 or newer."));
        return UnsupportedWindowsExitCode;
    }

    QString location;
    if (checkExistingInstallation(*winManager, ConsistentInstallation::LeaveAlone, &location)
        == ExistingInstallationOutcome::EndRun) {
        say(QStringLiteral("Korvane is already installed in %1; nothing was changed.").arg(location));
        return AlreadyInstalledExitCode;
    }

    QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
    QCoreApplication::setOrganizationDomain(kOrganizationDomain);
    if (!options.folder.isEmpty())
        installManager->setInstallPath(rules::toNativeSeparators(QDir::cleanPath(options.folder)));
    return install(*installManager);
}

} // namespace startup
