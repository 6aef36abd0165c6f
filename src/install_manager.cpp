#include "install_manager.h"

#include "logger.h"
#include "platform/user_folders.h"
#include "rules/command_line.h"
#include "rules/firewall_rules.h"
#include "rules/paths.h"
#include "win_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

EngineServices EngineServices::system()
{
    return {platform::createElevation(), platform::createFirewallPolicy, QString()};
}

InstallManager::InstallManager(QObject *parent, std::shared_ptr<WinManager> winManager, EngineServices services)
    : QObject(parent)
    , m_winManager(std::move(winManager))
    , m_services(std::move(services))
{
    m_installPath = defaultInstallPath();

    m_cachePath = QStandardPaths::writableLocation(QStandardPaths::TempLocation)
                  + QStringLiteral("/.korvane-installer/cache");
    QDir().mkpath(m_cachePath);
    LOG_INFO("InstallManager", QStringLiteral("Created temp folder ") + rules::toNativeSeparators(m_cachePath));

    m_installPath = rules::toNativeSeparators(m_installPath);
}

InstallManager::~InstallManager() = default;

// Called before the organisation name is set, so the application-local data location is the
// program's own folder right below the user's local application data; its parent holds Zentrova.
QString InstallManager::defaultInstallPath()
{
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir parent(appData);
    if (parent.cdUp())
        return parent.filePath(QStringLiteral("Zentrova/Korvane"));

    LOG_WARN("InstallManage", "Could not navigate up from the app-specific data location. Falling back.");
    return appData + QStringLiteral("/../Zentrova/Korvane");
}

QString InstallManager::getInstallPath()
{
    return m_installPath;
}

void InstallManager::setInstallPath(const QString &newPath)
{
    m_installPath = newPath;
}

void InstallManager::setInstallHint(const QString &hint)
{
    if (hint == m_installHint)
        return;
    m_installHint = hint;
    emit installHintChanged();
}

bool InstallManager::canSafelyClose() const
{
    return m_canSafelyClose;
}

void InstallManager::setCanSafelyClose(bool canClose)
{
    if (canClose == m_canSafelyClose)
        return;
    m_canSafelyClose = canClose;
    emit canSafelyCloseChanged();
}

void InstallManager::setDesktopIcon()
{
    const QString shortcut = rules::toNativeSeparators(
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QStringLiteral("/Korvane.lnk"));
    if (m_winManager && m_winManager->createShortcut(shortcut, m_finalLauncherPath))
        LOG_INFO("InstallManager", QStringLiteral("Created desktop shortcut: ") + shortcut);
    else
        LOG_ERROR("InstallManage", "Failed to create desktop shortcut");
}

void InstallManager::setStartMenuIcon()
{
    // An unknown programs folder must not turn into a folder at the file-system root.
    const QString programs = QString::fromStdWString(platform::startMenuProgramsFolder());
    const QString folder = programs.isEmpty() ? QString() : rules::toNativeSeparators(programs + QStringLiteral("/Korvane"));
    if (folder.isEmpty() || (!QDir(folder).exists() && !QDir().mkpath(folder))) {
        LOG_ERROR("InstallManage", QStringLiteral("Failed to create Start Menu directory: ") + folder);
        return;
    }

    const QString shortcut = rules::toNativeSeparators(folder + QStringLiteral("/Korvane.lnk"));
    if (m_winManager && m_winManager->createShortcut(shortcut, m_finalLauncherPath))
        LOG_INFO("InstallManager", QStringLiteral("Created Start menu shortcut: ") + shortcut);
    else
        LOG_ERROR("InstallManage", "Failed to create Start Menu shortcut");
}

void InstallManager::setFirewallRule()
{
    const QString javaPath = rules::toNativeSeparators(m_installPath + QStringLiteral("/bootstrap/bin/java.exe"));
    if (!QFile::exists(javaPath)) {
        LOG_WARN("InstallManager", QStringLiteral("Java executable not found at ") + javaPath);
        return;
    }

    const bool done = m_services.elevation->isElevated() ? addFirewallRuleCom(javaPath, rules::kFirewallRuleName)
                                                         : restartElevatedForFirewall(javaPath, rules::kFirewallRuleName);
    // Queued, so the page stack hears of the failure only after this call has returned.
    if (!done)
        QMetaObject::invokeMethod(this, &InstallManager::firewallRuleFailed, Qt::QueuedConnection);
}

bool InstallManager::restartElevatedForFirewall(const QString &exePath, const QString &ruleName)
{
    const QString program = m_services.installerPath.isEmpty() ? QCoreApplication::applicationFilePath()
                                                               : m_services.installerPath;
    const QString parameters = rules::firewallRelaunchParameters(exePath, ruleName);
    const platform::ElevatedStart start = m_services.elevation->startElevated(
        rules::toNativeSeparators(program).toStdWString(), parameters.toStdWString());
    if (start.started) {
        LOG_WARN("InstallManager", "User accepted UAC prompt. Firewall rule added.");
        return true;
    }
    if (start.errorCode == platform::kErrorCancelled)
        LOG_WARN("InstallManager", "User cancelled UAC prompt.");
    else
        LOG_WARN("InstallManager", QStringLiteral("Failed to elevate process. Error code: ") + QString::number(start.errorCode));
    return false;
}

bool InstallManager::addFirewallRuleCom(const QString &exePath, const QString &ruleName)
{
    const std::unique_ptr<platform::FirewallPolicy> firewall = m_services.firewallPolicy();
    if (!firewall->open())
        return false;

    const rules::FirewallPresence presence = rules::findFirewallRules(firewall->enumerateRules(), exePath, ruleName);
    const auto addRule = [&](const QString &name, platform::FirewallDirection direction) {
        firewall->addRule({name.toStdWString(), exePath.toStdWString(), platform::FirewallAction::Allow, direction, true});
    };
    if (!presence.inbound)
        addRule(ruleName, platform::FirewallDirection::Inbound);
    if (!presence.outbound)
        addRule(rules::outboundRuleName(ruleName), platform::FirewallDirection::Outbound);
    return true;
}
