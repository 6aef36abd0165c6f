#include "unattended_run.h"

#include "existing_installation.h"
#include "install_manager.h"
#include "logger.h"
#include "platform/console.h"
#include "platform/instance_guard.h"
#include "platform/message_box.h"
#include "rules/command_line.h"
#include "rules/firewall_rules.h"
#include "rules/install_location.h"
#include "rules/installation_records.h"
#include "rules/paths.h"
#include "setup_runs_cleanup.h"
#include "startup.h"
#include "win_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <memory>

namespace startup {
namespace {

const char *const kCategory = "Installer";
const int kConsoleProgressLimit = 100;
// The one file refuses to run elevated (its unpacked copy sits in a folder the user's programs can
// write), so an elevated run starts the program itself, from a folder only administrators can write.
const QString kFirewallAdvice = QStringLiteral("run KorvaneInstaller.exe with /quiet again from an elevated command "
                                               "prompt, from the release zip unpacked into a folder only "
                                               "administrators can write,");
// An elevated run was refused by the firewall itself: running elevated again would not help.
const QString kElevatedFirewallAdvice = QStringLiteral("check that the Windows Firewall service is running, then run the "
                                                       "installer with /quiet again");

const QString kUsageTitle = QStringLiteral("Korvane installer");

void say(const QString &line)
{
    platform::writeErrorLine(line.toStdWString());
}

int reportBadCommandLine(const QString &error, const QString &setupFile)
{
    say(error);
    for (const QString &line : rules::unattendedUsage(setupFile))
        say(line);
    return BadCommandLineExitCode;
}

// The asked-for text goes to the standard output, on the console or redirected; a GUI program
// started from Explorer or a shortcut has no stream, so the usage goes into a box.
int showUsage(const QString &setupFile)
{
    if (!platform::hasOutputStream()) {
        platform::showInformation(kUsageTitle.toStdWString(), rules::unattendedUsageForBox(setupFile).toStdWString());
        return UsageShownExitCode;
    }
    for (const QString &line : rules::unattendedUsage(setupFile))
        platform::writeOutputLine(line.toStdWString());
    return UsageShownExitCode;
}

// The outcome of an install: decided once (the first decision ends the event loop), reported
// last, in the log and on the error stream, after the steps that follow finalisation have run.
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
        m_message = message;
        QCoreApplication::exit(code);
    }

    int report() const
    {
        say(m_message);
        if (m_code == InstalledExitCode)
            LOG_INFO(kCategory, QStringLiteral("Unattended install ended: ") + m_message);
        else
            LOG_ERROR(kCategory, QStringLiteral("Unattended install ended with exit code %1: %2").arg(m_code).arg(m_message));
        return m_code;
    }

private:
    int m_code = -1;
    QString m_message;
};

int install(InstallManager &installManager, bool elevated)
{
    Outcome outcome;
    InstallManager *engine = &installManager;
    const QString folder = engine->getInstallPath();
    // The engine's figure may pass 100 while a body runs past its announced size; the console
    // line stops at 100. Finalisation announces 100 again; one line per figure is enough.
    auto lastShown = std::make_shared<int>(-1);
    QObject::connect(engine, &InstallManager::installProgressChanged, engine, [engine, lastShown] {
        const int shown = qMin(engine->installProgress(), kConsoleProgressLimit);
        if (shown == *lastShown)
            return;
        *lastShown = shown;
        say(QStringLiteral("Progress: %1%").arg(shown));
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
    QObject::connect(engine, &InstallManager::firewallRuleFailed, engine, [elevated] {
        say(QStringLiteral("Firewall rules were not added: %1 to add them.")
                .arg(elevated ? kElevatedFirewallAdvice : kFirewallAdvice));
    });

    say(QStringLiteral("Installing Korvane into ") + folder);
    LOG_INFO(kCategory, QStringLiteral("Unattended install into ") + folder);
    // Started from the event loop, so that an outcome decided at once can still end it.
    QTimer::singleShot(0, engine, [engine] { engine->startInstall(true); });
    QCoreApplication::exec();
    // The firewall step reports through the event queue after finalisation; let it speak first.
    QCoreApplication::sendPostedEvents(engine);
    if (!outcome.decided())
        outcome.decide(InstallFailedExitCode, QStringLiteral("Installation failed: it ended without an outcome"));
    return outcome.report();
}

// A consistent installation is left as it is, apart from what it lacks and this run may add: its
// URL scheme (already registered again by the check) and, when elevated, its firewall rules.
int reportExistingInstallation(InstallManager &installManager, bool elevated, const QString &location,
                               bool schemeRegisteredAgain)
{
    QStringList changes;
    if (schemeRegisteredAgain)
        changes << QStringLiteral("its korvix URL scheme was registered again");

    QString firewallNote;
    const QString java = rules::toNativeSeparators(rules::javaPath(location));
    if (!QFileInfo(java).isFile()) {
        firewallNote = QStringLiteral("Its Java runtime is missing at %1; no firewall rules can be added for it.").arg(java);
    } else if (!installManager.hasFirewallRules(java)) {
        if (!elevated) {
            firewallNote = QStringLiteral("Its firewall rules are missing: %1 to add them.").arg(kFirewallAdvice);
        } else if (installManager.addFirewallRuleCom(java, rules::kFirewallRuleName)
                   && installManager.hasFirewallRules(java)) {
            changes << QStringLiteral("its missing firewall rules were added");
            LOG_INFO(kCategory, QStringLiteral("Added the missing firewall rules for ") + java);
        } else {
            firewallNote = QStringLiteral("Its firewall rules are missing and could not be added: %1 to add them.")
                               .arg(kElevatedFirewallAdvice);
            LOG_ERROR(kCategory, QStringLiteral("Could not add the missing firewall rules for ") + java);
        }
    }

    say(QStringLiteral("Korvane is already installed in %1; %2.")
            .arg(location, changes.isEmpty() ? QStringLiteral("nothing was changed") : changes.join(QStringLiteral(" and "))));
    if (!firewallNote.isEmpty())
        say(firewallNote);
    return AlreadyInstalledExitCode;
}

} // namespace

int runUnattended(int argc, char **argv)
{
    // Declared in construction order; destroyed in reverse, as in the interactive run.
    QCoreApplication app(argc, argv);
    const rules::ProgramArguments program = rules::programArguments(QCoreApplication::arguments());
    const SetupRunsCleanup setupRunsCleanup(program.setupFile, QCoreApplication::applicationDirPath());
    platform::useStartingConsole(program.setupFile.isEmpty() ? platform::ConsoleOwner::Parent
                                                             : platform::ConsoleOwner::ParentOfParent);
    const rules::UnattendedOptions options = rules::parseUnattendedOptions(program.arguments, kWindowsPaths);
    if (options.help)
        return showUsage(program.setupFile);
    if (!options.error.isEmpty())
        return reportBadCommandLine(options.error, program.setupFile);

    std::unique_ptr<platform::InstanceGuard> guard = platform::createInstanceGuard(kInstanceKey);
    if (!guard->acquire()) {
        say(QStringLiteral("Another copy of the Korvane installer is running."));
        return AnotherCopyExitCode;
    }
    QCoreApplication::setApplicationName(QStringLiteral("KorvaneInstaller"));

    auto winManager = std::make_shared<WinManager>();
    EngineServices services = EngineServices::system();
    services.elevationPrompt = false;
    const bool elevated = services.elevation->isElevated();
    auto installManager = std::make_unique<InstallManager>(nullptr, winManager, services);

    if (winManager->isWindowsVersionUnsupported()) {
        LOG_ERROR(kCategory, "Windows version is older than Windows 10 1803.");
        say(QStringLiteral("Korvane needs Windows 10 version 1803 or newer."));
        return UnsupportedWindowsExitCode;
    }

    QString location;
    const ExistingInstallationOutcome existing
        = checkExistingInstallation(*winManager, ConsistentInstallation::LeaveAlone, &location);
    if (existing != ExistingInstallationOutcome::GoOn)
        return reportExistingInstallation(*installManager, elevated, location,
                                          existing == ExistingInstallationOutcome::SchemeRegisteredAgain);

    QCoreApplication::setOrganizationName(QStringLiteral("Zentrova"));
    QCoreApplication::setOrganizationDomain(kOrganizationDomain);
    if (!options.folder.isEmpty())
        installManager->setInstallPath(rules::toNativeSeparators(QDir::cleanPath(options.folder)));
    return install(*installManager, elevated);
}

} // namespace startup
