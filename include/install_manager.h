#pragma once

#include "platform/code_signature.h"
#include "platform/elevation.h"
#include "platform/firewall.h"
#include "rules/publisher_signature.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class CurlManager;
class WinManager;

// One file of the installation: the runtime package, the launcher ("runner") or the updater.
struct DownloadTask {
    enum Status {
        RequestingMetadata = 0,
        Downloading = 1,
        Processing = 2,
        Completed = 3,
        Failed = 4,
        FailedMetadata = 5,
    };

    QString type;
    QString md5;
    QString destinationPath;
    Status status = RequestingMetadata;
    qint64 downloadSize = 0;
    qint64 bytesDownloaded = 0;
};

// Why a folder cannot take the installation: in the log's words (with the paths) and in the window's.
struct InstallFolderProblem {
    QString logged;
    QString shown;
    bool isEmpty() const { return logged.isEmpty(); }
};

// The platform services the engine calls itself; tests hand in fakes.
struct EngineServices {
    std::shared_ptr<platform::Elevation> elevation;
    std::function<std::unique_ptr<platform::FirewallPolicy>()> firewallPolicy;
    // The program started through the elevation prompt to add the firewall rules; empty:
    // KorvaneFirewall.exe beside this program.
    QString firewallProgramPath;
    // Where requests go; empty: the engine's own CurlManager. Answers always come back through
    // that CurlManager's signals, so a replacement delivers them by emitting those.
    std::function<void(const QUrl &)> sendRequest;
    // Where file downloads go (the body to "<filePath>.part"); empty: the engine's own CurlManager,
    // whose fileDownloaded signal brings the result.
    std::function<void(const QUrl &, const QString &filePath)> downloadFile;
    // Bytes available to the user on a volume (a drive root on Windows, else a path on it);
    // -1 when the volume cannot be identified.
    std::function<qint64(const QString &volume)> availableBytes;
    // False in an unattended run: the firewall step never shows the elevation prompt.
    bool elevationPrompt = true;
    // Checks the signatures of downloaded executables before they are placed.
    std::shared_ptr<platform::SignatureVerifier> signatureVerifier;
    // Whose signature they must carry; unset: the publisher this build names (none in developer builds).
    std::optional<rules::Publisher> publisher;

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
    // Whether both firewall rules for the program exist; false when they cannot be listed.
    bool hasFirewallRules(const QString &exePath) const;
    // The reason of the most recent task failure, for callers without a window to show it.
    QString lastFailureReason() const { return m_lastFailureReason; }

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
    void startInstall(bool fastInstall);
    QString getInstallPath();
    void setInstallPath(const QString &newPath);
    void openLauncher();
    void setDesktopIcon();
    void setStartMenuIcon();
    void retryFailedTasks();
    void setInstallHint(const QString &hint);
    bool checkDiskSpace(const QString &path);
    // Makes the folder when it can; empty when it can take the installation, else why not, in the
    // window's words (the reason in full goes to the log).
    QString checkInstallFolder(const QString &path);
    bool canSafelyClose() const;
    void setCanSafelyClose(bool canClose);
    void setFirewallRule();
    bool addFirewallRuleCom(const QString &exePath, const QString &ruleName);
    // The user closes the window during the installation: the downloads stop (their partial files
    // stay for the next start) and canSafelyClose turns true once nothing is being put in place.
    void prepareToClose();

private slots:
    void onNetworkRequestFinished(const QUrl &url, const QByteArray &response);
    void onNetworkDownloadProgress(const QUrl &url, qint64 downloaded, qint64 total);
    void onNetworkRequestFailed(const QUrl &url, const QString &errorString);
    void onNetworkFileDownloaded(const QUrl &url, const QString &md5);

private:
    static QString defaultInstallPath();

    InstallFolderProblem installFolderProblem(const QString &path) const;
    void refuseStart(const QString &reason);
    void downloadMetadata();
    void handleMetadataResponse(const QUrl &metadataUrl, const QByteArray &response);
    void startFileTask(const QString &type, const QUrl &downloadLink, const QString &md5, qint64 size,
                       const QString &cachePath);
    void handleFileDownloadFinished(const QUrl &downloadLink, const QString &digest);
    void place(const QUrl &downloadLink, const QString &type);
    void installBootstrap(const QUrl &downloadLink);
    void finishBootstrap(const QUrl &downloadLink, const QString &archivePath, const QString &targetFolder,
                         const QString &problem);
    void installExecutable(const QUrl &downloadLink);
    bool signatureAccepted(const QUrl &downloadLink, const QString &fileName);
    void copyExecutable(const QUrl &downloadLink, const QString &targetPath);
    void updateOverallProgress();
    void checkIfAllTasksComplete();
    void failTask(const QUrl &url, const QString &reason);
    bool hasFailedTask() const;
    bool restartElevatedForFirewall(const QString &exePath);
    void sendRequest(const QUrl &url);
    void downloadFile(const QUrl &downloadLink);
    QString claimedByAnotherTask(const QString &type, const QUrl &downloadLink, const QString &path) const;

    bool m_canSafelyClose = true;
    QString m_installHint = QStringLiteral("Установка лаунчера...");
    bool m_installing = true;
    int m_currentProgress = 0;
    bool m_finalizationDone = false;
    bool m_fastInstall = false;
    QString m_finalLauncherPath;
    CurlManager *m_curlManager = nullptr; // a child: its Qt parent is its one owner
    std::shared_ptr<WinManager> m_winManager;
    QString m_cachePath;
    QString m_installPath;
    QMap<QUrl, DownloadTask> m_tasks;

    EngineServices m_services;
    QString m_lastFailureReason;
    bool m_startRefused = false; // the last start failed its folder checks; a retry starts again
    bool m_started = false;      // the metadata requests went out: no second start
    bool m_closing = false;      // the user closed the window; the program ends once it is safe
    int m_unpacking = 0;         // runtime packages being put in place on the file pool
    // Set by a close: an unpacking still waiting for another one's lock gives up the wait.
    std::shared_ptr<std::atomic_bool> m_closeRequested = std::make_shared<std::atomic_bool>(false);
    bool m_signaturesAnnounced = false; // how signatures are checked is logged once
};
