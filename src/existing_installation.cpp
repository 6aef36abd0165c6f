#include "existing_installation.h"

#include "launcher_process.h"
#include "logger.h"
#include "platform/registry.h"
#include "registry_key.h"
#include "rules/installation_records.h"
#include "rules/paths.h"
#include "win_manager.h"

#include <QFileInfo>

#include <memory>

namespace startup {
namespace {

const char *const kCategory = "Installer";

} // namespace

ExistingInstallationOutcome checkExistingInstallation(WinManager &winManager, ConsistentInstallation consistent,
                                                      QString *foundLocation)
{
    if (!winManager.isAppRegisteredForUser() || !winManager.isInstallationRootRegistered())
        return ExistingInstallationOutcome::GoOn;

    const std::unique_ptr<platform::Registry> registry = platform::createRegistry();
    const QString location
        = RegistryKey(*registry, rules::kUninstallKey).readString(QStringLiteral("InstallLocation"));
    const QString root
        = RegistryKey(*registry, rules::kInstallationRootKey).readString(QStringLiteral("InstallationRoot"));

    if (!rules::locationsAgree(location, root, rules::toNativeSeparators)) {
        LOG_WARN(kCategory, "InstallLocation and InstallationRoot mismatch, cleaning registry + "
                            "files and restarting install...");
        winManager.removeAllRegistryEntriesAndFiles();
        return ExistingInstallationOutcome::GoOn;
    }

    const QString launcherPath = rules::launcherPath(location);
    if (consistent == ConsistentInstallation::LeaveAlone && !QFileInfo(launcherPath).isFile()) {
        LOG_ERROR(kCategory, QStringLiteral("Launcher missing at ") + launcherPath);
        winManager.removeAllRegistryEntriesAndFiles();
        return ExistingInstallationOutcome::GoOn;
    }

    if (foundLocation)
        *foundLocation = location;
    if (!winManager.isKorvixUrlSchemeRegistered()) {
        LOG_WARN(kCategory, "URL scheme missing. Re-registering...");
        winManager.registerKorvixUrlScheme(launcherPath);
        return ExistingInstallationOutcome::SchemeRegisteredAgain;
    }

    if (consistent == ConsistentInstallation::LeaveAlone) {
        LOG_INFO(kCategory, QStringLiteral("Existing installation left alone: ") + location);
        return ExistingInstallationOutcome::EndRun;
    }

    QString errorText;
    if (startLauncher(launcherPath, location, &errorText)) {
        LOG_INFO(kCategory, "Launcher started.");
        return ExistingInstallationOutcome::EndRun;
    }
    LOG_ERROR(kCategory, QStringLiteral("Failed to start launcher: ") + errorText);
    winManager.removeAllRegistryEntriesAndFiles();
    return ExistingInstallationOutcome::GoOn;
}

} // namespace startup
