#pragma once

#include "platform/elevation.h"
#include "platform/firewall.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class WinManager;

// The platform services the engine calls itself; tests hand in fakes.
struct EngineServices {
    std::shared_ptr<platform::Elevation> elevation;
    std::function<std::unique_ptr<platform::FirewallPolicy>()> firewallPolicy;
    QString installerPath; // the program the elevated copy runs; empty: this program

    static EngineServices system();
};

// The installation engine, published to the scene as "installManager".
class InstallManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int installProgress READ installProgress NOTIFY installProgressChanged)
    Q_PROPERTY(QString installHint READ installHint NOTIFY installHintChanged)
    Q_PROPERTY(bool installing READ installing NOTIFY installingChanged)
    Q_PROPERTY(bool fastInstall READ fastInstall NOTIFY fastInstallChanged)
    Q_PROPERTY(bool canSafelyClose READ canSafelyClose NOTIFY canSafelyCloseChanged)

public:
    InstallManager(QObject *parent, std::shared_ptr<WinManager> winManager,
                   EngineServices services = EngineServices::system());
    ~InstallManager() override;

    int installProgress() const { return m_currentProgress; }
    QString installHint() const { return m_installHint; }
    bool installing() const { return m_installing; }
    bool fastInstall() const { return m_fastInstall; }

    QString cachePath() const { return m_cachePath; }

signals:
    void installProgressChanged();
    void installHintChanged();
    void installingChanged();
    void installComplete();
    void downloadFailed();
    void fastInstallChanged();
    void insufficientDiskSpace();
    void fastInstallComplete();
    void canSafelyCloseChanged();
    void firewallRuleFailed();

public slots:
    QString getInstallPath();
    void setInstallPath(const QString &newPath);
    void setInstallHint(const QString &hint);
    bool canSafelyClose() const;
    void setCanSafelyClose(bool canClose);
    void setDesktopIcon();
    void setStartMenuIcon();
    void setFirewallRule();
    bool addFirewallRuleCom(const QString &exePath, const QString &ruleName);

private:
    friend class InstallManagerTestAccess;

    static QString defaultInstallPath();
    bool restartElevatedForFirewall(const QString &exePath, const QString &ruleName);

    bool m_canSafelyClose = true;
    QString m_installHint = QStringLiteral("Установка лаунчера...");
    bool m_installing = true;
    int m_currentProgress = 0;
    bool m_finalizationDone = false;
    bool m_fastInstall = false;
    QString m_finalLauncherPath;
    std::shared_ptr<WinManager> m_winManager;
    QString m_cachePath;
    QString m_installPath;

    EngineServices m_services;
};
