#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Stand-ins for the three objects the scene is given, for scene tests without network, disk or
// system changes. StandInInstallManager has the real engine's properties, signals and slots
// (tst_stand_in checks that); what a test needs beyond those is marked as test controls.
class StandInInstallManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int installProgress READ installProgress NOTIFY installProgressChanged)
    Q_PROPERTY(QString installHint READ installHint NOTIFY installHintChanged)
    Q_PROPERTY(bool installing READ installing NOTIFY installingChanged)
    Q_PROPERTY(bool fastInstall READ fastInstall NOTIFY fastInstallChanged)
    Q_PROPERTY(bool canSafelyClose READ canSafelyClose NOTIFY canSafelyCloseChanged)

    // Test controls.
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)
    Q_PROPERTY(bool enoughSpace MEMBER m_enoughSpace NOTIFY callsChanged)
    Q_PROPERTY(QString installPath MEMBER m_installPath NOTIFY callsChanged)
    Q_PROPERTY(bool firewallFails MEMBER m_firewallFails NOTIFY callsChanged)
    // What checkInstallFolder answers; a start into such a folder is refused as the engine does.
    Q_PROPERTY(QString folderRefusal MEMBER m_folderRefusal NOTIFY callsChanged)

public:
    explicit StandInInstallManager(QObject *parent = nullptr);

    int installProgress() const { return m_installProgress; }
    QString installHint() const { return m_installHint; }
    bool installing() const { return m_installing; }
    bool fastInstall() const { return m_fastInstall; }
    QStringList calls() const { return m_calls; }

    // Test controls: back to the state after construction; progress; the engine's completion
    // order; the engine's failure reactions.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void setProgress(int percent);
    Q_INVOKABLE void complete();
    Q_INVOKABLE void failTask();
    Q_INVOKABLE void clearCalls();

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
    void callsChanged();

public slots:
    void startInstall(bool fastInstall);
    QString getInstallPath();
    void setInstallPath(const QString &newPath);
    void openLauncher();
    void setDesktopIcon();
    void setStartMenuIcon();
    void retryFailedTasks();
    void setInstallHint(const QString &hint);
    bool checkDiskSpace(const QString &path);
    QString checkInstallFolder(const QString &path);
    bool canSafelyClose() const;
    void setCanSafelyClose(bool canClose);
    void setFirewallRule();
    bool addFirewallRuleCom(const QString &exePath, const QString &ruleName);
    void prepareToClose();

private:
    void record(const QString &call);

    int m_installProgress = 0;
    QString m_installHint;
    bool m_installing = true;
    bool m_fastInstall = false;
    bool m_canSafelyClose = true;
    QStringList m_calls;
    bool m_enoughSpace = true;
    bool m_firewallFails = false;
    QString m_installPath;
    QString m_folderRefusal;
};

// The logger: keeps every line as "Level|category|message".
class StandInLogger : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList lines READ lines NOTIFY linesChanged)

public:
    using QObject::QObject;
    QStringList lines() const { return m_lines; }
    Q_INVOKABLE void clear();

public slots:
    void logInfo(const QString &category, const QString &message);
    void logWarning(const QString &category, const QString &message);
    void logError(const QString &category, const QString &message);

signals:
    void linesChanged();

private:
    void add(const QString &level, const QString &category, const QString &message);
    QStringList m_lines;
};

// The one WinManager operation the scene calls.
class StandInWinManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int proxySettingsOpened MEMBER m_proxySettingsOpened NOTIFY proxySettingsOpenedChanged)

public:
    using QObject::QObject;

public slots:
    void openProxySettings();

signals:
    void proxySettingsOpenedChanged();

private:
    int m_proxySettingsOpened = 0;
};
