#include "install_manager.h"

#include "logger.h"
#include "rules/paths.h"
#include "win_manager.h"

#include <QDir>
#include <QStandardPaths>

InstallManager::InstallManager(QObject *parent, std::shared_ptr<WinManager> winManager)
    : QObject(parent)
    , m_winManager(std::move(winManager))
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
