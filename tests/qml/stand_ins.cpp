#include "stand_ins.h"

#include <QMetaObject>

namespace {
const QString kInitialHint = QStringLiteral("Установка лаунчера...");
const QString kDefaultPath = QStringLiteral("C:\\Users\\Player\\AppData\\Local\\Zentrova\\Korvane");
}

StandInInstallManager::StandInInstallManager(QObject *parent) : QObject(parent)
{
    reset();
}

void StandInInstallManager::reset()
{
    m_installProgress = 0;
    m_installHint = kInitialHint;
    m_installing = true;
    m_fastInstall = false;
    m_canSafelyClose = true;
    m_enoughSpace = true;
    m_firewallFails = false;
    m_folderRefusal.clear();
    m_installPath = kDefaultPath;
    m_calls.clear();
    emit installProgressChanged();
    emit installHintChanged();
    emit installingChanged();
    emit fastInstallChanged();
    emit canSafelyCloseChanged();
    emit callsChanged();
}

void StandInInstallManager::clearCalls()
{
    m_calls.clear();
    emit callsChanged();
}

void StandInInstallManager::record(const QString &call)
{
    m_calls << call;
    emit callsChanged();
}

void StandInInstallManager::setProgress(int percent)
{
    if (percent == m_installProgress)
        return;
    m_installProgress = percent;
    emit installProgressChanged();
}

// The order the engine reports a finished installation in.
void StandInInstallManager::complete()
{
    setProgress(100);
    emit installComplete();
    m_installing = false;
    emit installingChanged();
    if (m_fastInstall) {
        emit fastInstallComplete();
        setInstallHint(QStringLiteral("Лаунчер установлен!"));
    } else {
        setInstallHint(QStringLiteral("Осталось немного"));
    }
}

void StandInInstallManager::failTask()
{
    if (m_installing)
        setCanSafelyClose(true);
    emit downloadFailed();
}

void StandInInstallManager::startInstall(bool fastInstall)
{
    record(QStringLiteral("startInstall(%1)").arg(fastInstall ? "true" : "false"));
    if (m_fastInstall != fastInstall) {
        m_fastInstall = fastInstall;
        emit fastInstallChanged();
    }
    if (!m_folderRefusal.isEmpty()) {
        emit downloadFailed();
        return;
    }
    if (!m_enoughSpace) {
        emit insufficientDiskSpace();
        return;
    }
    setCanSafelyClose(false);
}

QString StandInInstallManager::getInstallPath()
{
    return m_installPath;
}

void StandInInstallManager::setInstallPath(const QString &newPath)
{
    record(QStringLiteral("setInstallPath(%1)").arg(newPath));
    m_installPath = newPath;
}

void StandInInstallManager::openLauncher()
{
    record(QStringLiteral("openLauncher()"));
}

void StandInInstallManager::setDesktopIcon()
{
    record(QStringLiteral("setDesktopIcon()"));
}

void StandInInstallManager::setStartMenuIcon()
{
    record(QStringLiteral("setStartMenuIcon()"));
}

void StandInInstallManager::retryFailedTasks()
{
    record(QStringLiteral("retryFailedTasks()"));
    setCanSafelyClose(false);
}

// The test says when closing becomes safe, with setCanSafelyClose.
void StandInInstallManager::prepareToClose()
{
    record(QStringLiteral("prepareToClose()"));
}

void StandInInstallManager::setInstallHint(const QString &hint)
{
    if (hint == m_installHint)
        return;
    m_installHint = hint;
    emit installHintChanged();
}

bool StandInInstallManager::checkDiskSpace(const QString &path)
{
    record(QStringLiteral("checkDiskSpace(%1)").arg(path));
    return m_enoughSpace;
}

QString StandInInstallManager::checkInstallFolder(const QString &path)
{
    record(QStringLiteral("checkInstallFolder(%1)").arg(path));
    return m_folderRefusal;
}

bool StandInInstallManager::canSafelyClose() const
{
    return m_canSafelyClose;
}

void StandInInstallManager::setCanSafelyClose(bool canClose)
{
    if (canClose == m_canSafelyClose)
        return;
    m_canSafelyClose = canClose;
    emit canSafelyCloseChanged();
}

// Like the engine, a refusal arrives through the event queue, after this call has returned.
void StandInInstallManager::setFirewallRule()
{
    record(QStringLiteral("setFirewallRule()"));
    if (m_firewallFails)
        QMetaObject::invokeMethod(this, &StandInInstallManager::firewallRuleFailed, Qt::QueuedConnection);
}

bool StandInInstallManager::addFirewallRuleCom(const QString &exePath, const QString &ruleName)
{
    record(QStringLiteral("addFirewallRuleCom(%1, %2)").arg(exePath, ruleName));
    return true;
}

void StandInLogger::clear()
{
    m_lines.clear();
    emit linesChanged();
}

void StandInLogger::logInfo(const QString &category, const QString &message)
{
    add(QStringLiteral("Info"), category, message);
}

void StandInLogger::logWarning(const QString &category, const QString &message)
{
    add(QStringLiteral("Warn"), category, message);
}

void StandInLogger::logError(const QString &category, const QString &message)
{
    add(QStringLiteral("Error"), category, message);
}

void StandInLogger::add(const QString &level, const QString &category, const QString &message)
{
    m_lines << level + QLatin1Char('|') + category + QLatin1Char('|') + message;
    emit linesChanged();
}

void StandInWinManager::openProxySettings()
{
    ++m_proxySettingsOpened;
    emit proxySettingsOpenedChanged();
}
