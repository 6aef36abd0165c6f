#include "install_manager.h"

#include "curl_manager.h"
#include "file_work_pool.h"
#include "launcher_process.h"
#include "logger.h"
#include "partial_download.h"
#include "platform/executable_bits.h"
#include "platform/user_folders.h"
#include "rules/bootstrap_service.h"
#include "rules/command_line.h"
#include "rules/firewall_rules.h"
#include "rules/install_location.h"
#include "rules/installation_records.h"
#include "rules/paths.h"
#include "win_manager.h"
#include "zipHandler.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <limits>

#ifdef Q_OS_WIN
#include <QStorageInfo>
#else
#include <sys/statvfs.h>
#endif

// The publisher this build names, kept in the program as one narrow string the release check reads
// back from the shipped file ("O=" and "CN=" empty in developer builds).
__attribute__((used)) static const char kPublisherRecord[]
    = "korvane-publisher:O=" KORVANE_PUBLISHER_ORGANIZATION ";CN=" KORVANE_PUBLISHER_COMMON_NAME ";";

namespace {

const QString kPackage = QStringLiteral("package");
const QString kRunner = QStringLiteral("runner");
const int kCopyDelayMs = 50;
// The elevated firewall program adds two rules and ends within a second; its outcome is awaited this long.
const int kElevatedCopyWaitMs = 60000;
const QString kFirewallProgram = QStringLiteral("KorvaneFirewall.exe");
const double kBytesPerGiB = 1073741824.0;
const char *const kSimulateFreeBytesVariable = "KORVANE_SIMULATE_FREE_BYTES";
#ifdef Q_OS_WIN
const bool kWindowsFileNames = true; // drive letters; names compare without regard to case
#else
const bool kWindowsFileNames = false;
#endif

// The service this build talks to, unless a developer points the program at another one.
rules::ServiceAddress bootstrapService()
{
    const QString override = qEnvironmentVariable(rules::kBootstrapServiceVariable);
    if (override.isEmpty())
        return {QStringLiteral(KORVANE_BOOTSTRAP_HOST), -1};
    if (const std::optional<rules::ServiceAddress> address = rules::parseServiceOverride(override)) {
        LOG_WARN("InstallManager", QStringLiteral("Using the bootstrap service at %1 from %2")
                                       .arg(override, QLatin1String(rules::kBootstrapServiceVariable)));
        return *address;
    }
    LOG_WARN("InstallManager", QStringLiteral("Ignoring %1=%2: expected host:port")
                                   .arg(QLatin1String(rules::kBootstrapServiceVariable), override));
    return {QStringLiteral(KORVANE_BOOTSTRAP_HOST), -1};
}

// Bytes available to the user on the volume holding the path. On hosts the path may not exist
// yet, so its nearest existing folder stands for it.
qint64 availableBytesOnVolume(const QString &volume)
{
#ifndef Q_OS_WIN
    // Development and tests on hosts: the storage error without filling a disk.
    bool simulated = false;
    const qint64 simulatedBytes = qEnvironmentVariable(kSimulateFreeBytesVariable).toLongLong(&simulated);
    if (simulated) {
        LOG_WARN("InstallManager", QStringLiteral("Simulating %1 free bytes from %2")
                                       .arg(simulatedBytes)
                                       .arg(QLatin1String(kSimulateFreeBytesVariable)));
        return simulatedBytes;
    }
#endif
    QString existing = volume;
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return -1;
        existing = parent;
    }
#ifdef Q_OS_WIN
    const QStorageInfo storage(existing);
    return storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
#else
    // Asked of the folder itself: QStorageInfo looks the volume up in the mount table first, where
    // the root of a chroot or container that is not itself a mount point has no entry.
    struct statvfs figures {};
    if (statvfs(QFile::encodeName(existing).constData(), &figures) != 0)
        return -1;
    return static_cast<qint64>(figures.f_bavail) * static_cast<qint64>(figures.f_frsize);
#endif
}

// The digest of a cached file, read in pieces; empty when it cannot be read.
QString fileMd5Hex(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

EngineServices EngineServices::system()
{
    EngineServices services;
    services.elevation = platform::createElevation();
    services.firewallPolicy = platform::createFirewallPolicy;
    services.signatureVerifier = platform::createSignatureVerifier();
    return services;
}

InstallManager::InstallManager(QObject *parent, std::shared_ptr<WinManager> winManager, EngineServices services)
    : QObject(parent)
    , m_winManager(std::move(winManager))
    , m_services(std::move(services))
{
    if (!m_services.elevation)
        m_services.elevation = platform::createElevation();
    if (!m_services.firewallPolicy)
        m_services.firewallPolicy = platform::createFirewallPolicy;
    if (!m_services.availableBytes)
        m_services.availableBytes = availableBytesOnVolume;
    if (!m_services.signatureVerifier)
        m_services.signatureVerifier = platform::createSignatureVerifier();
    if (!m_services.publisher)
        m_services.publisher = rules::Publisher{QStringLiteral(KORVANE_PUBLISHER_ORGANIZATION),
                                                QStringLiteral(KORVANE_PUBLISHER_COMMON_NAME)};

    m_installPath = defaultInstallPath();

    m_cachePath = QStandardPaths::writableLocation(QStandardPaths::TempLocation)
                  + QStringLiteral("/.korvane-installer/cache");
    QDir().mkpath(m_cachePath);
    LOG_INFO("InstallManager", QStringLiteral("Created temp folder ") + rules::toNativeSeparators(m_cachePath));

    m_installPath = rules::toNativeSeparators(m_installPath);

    m_curlManager = new CurlManager(this);
    connect(m_curlManager, &CurlManager::requestFinished, this, &InstallManager::onNetworkRequestFinished);
    connect(m_curlManager, &CurlManager::requestFailed, this, &InstallManager::onNetworkRequestFailed);
    connect(m_curlManager, &CurlManager::downloadProgress, this, &InstallManager::onNetworkDownloadProgress);
    connect(m_curlManager, &CurlManager::fileDownloaded, this, &InstallManager::onNetworkFileDownloaded);
}

// The children go when QObject's destructor runs, after this object's connections are gone: the
// transfer engine first (it waits for its workers), so none of its results reaches a half-destroyed
// engine; an unpacking still running on the pool is detached from this object with its watcher
// and finishes on its own.
// A runtime still being put in place (a failure elsewhere may end the run meanwhile) is let finish
// here, while the program is whole, rather than by the pool's own teardown at process exit; a wait
// for another unpacking's lock ends at once.
InstallManager::~InstallManager()
{
    if (m_unpacking == 0)
        return;
    m_closeRequested->store(true);
    LOG_INFO("InstallManager", "Waiting for the runtime being put in place before ending");
    fileWorkPool()->waitForDone();
}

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

void InstallManager::sendRequest(const QUrl &url)
{
    if (m_services.sendRequest)
        m_services.sendRequest(url);
    else
        m_curlManager->sendRequest(url);
}

// The file goes straight to disk beside its cache path, continuing what an earlier attempt left.
void InstallManager::downloadFile(const QUrl &downloadLink)
{
    const DownloadTask task = m_tasks.value(downloadLink);
    if (m_services.downloadFile)
        m_services.downloadFile(downloadLink, task.destinationPath);
    else
        m_curlManager->downloadToFile(downloadLink, task.destinationPath, ExpectedFile{task.md5, task.downloadSize});
}

// ---- Starting, metadata, download and cache ----

void InstallManager::startInstall(bool fastInstall)
{
    // One installation per engine: a second press must not start another beside it or over a
    // finished one.
    if (m_started) {
        LOG_WARN("InstallManager", m_finalizationDone ? QStringLiteral("Start ignored: the installation has finished.")
                                                      : QStringLiteral("Start ignored: an installation is running."));
        return;
    }
    m_fastInstall = fastInstall;
    emit fastInstallChanged();

    LOG_INFO("InstallManager", QStringLiteral("Started ") + (fastInstall ? QStringLiteral("fast") : QStringLiteral("pro"))
                                   + QStringLiteral(" install"));
    LOG_INFO("InstallManager", QStringLiteral("Target installation path set to: ") + m_installPath);
    QDir().mkpath(m_installPath);

    // Before anything is downloaded: a folder that cannot take the installation fails now.
    // A start that goes no further leaves the window closable, also when a retry came through here.
    m_startRefused = false;
    const InstallFolderProblem folderProblem = installFolderProblem(m_installPath);
    if (!folderProblem.isEmpty()) {
        refuseStart(folderProblem.logged);
        return;
    }
    if (!checkDiskSpace(m_installPath)) {
        setCanSafelyClose(true);
        emit insufficientDiskSpace();
        return;
    }

    m_started = true;
    setCanSafelyClose(false);
    setInstallHint(QStringLiteral("Установка лаунчера..."));
    downloadMetadata();
}

QString InstallManager::checkInstallFolder(const QString &path)
{
    QDir().mkpath(path);
    const InstallFolderProblem problem = installFolderProblem(path);
    if (problem.isEmpty()) {
        LOG_INFO("InstallManage", QStringLiteral("The installation folder %1 can be used").arg(path));
        return {};
    }
    LOG_WARN("InstallManage", problem.logged);
    return problem.shown;
}

// Why a folder cannot take an installation; empty when it can.
InstallFolderProblem InstallManager::installFolderProblem(const QString &path) const
{
    const QString folder = QDir::cleanPath(QDir(QDir::fromNativeSeparators(path)).absolutePath());
    const QString cache = QDir::cleanPath(QDir(m_cachePath).absolutePath());
    const Qt::CaseSensitivity fileNameCase = kWindowsFileNames ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (folder.compare(cache, fileNameCase) == 0 || folder.startsWith(cache + QLatin1Char('/'), fileNameCase))
        return {QStringLiteral("The installation folder %1 lies in the download cache %2, which is removed when "
                               "the installation ends")
                    .arg(path, rules::toNativeSeparators(cache)),
                QStringLiteral("Папка находится среди загрузок\nустановщика, которые удаляются после установки.")};

    if (kWindowsFileNames) {
        const QString drive = rules::windowsDriveRoot(path);
        if (!drive.isEmpty() && !QFileInfo(drive).isDir())
            return {QStringLiteral("The installation folder %1 cannot be created: the drive %2 does not exist")
                        .arg(path, drive.left(2)),
                    QStringLiteral("Диска %1 нет на этом компьютере.").arg(drive.left(2))};
    }

    if (!QFileInfo(folder).isDir()) {
        // The nearest part of the path that exists tells why.
        QString existing = folder;
        while (!QFileInfo::exists(existing) && QFileInfo(existing).path() != existing)
            existing = QFileInfo(existing).path();
        const QString logged = QStringLiteral("The installation folder %1 cannot be created: ").arg(path);
        if (QFileInfo(existing).isDir())
            return {logged + QStringLiteral("it cannot be made in %1").arg(rules::toNativeSeparators(existing)),
                    QStringLiteral("Нет прав на создание папки\nпо этому пути.")};
        return {logged + QStringLiteral("%1 is a file, not a folder").arg(rules::toNativeSeparators(existing)),
                QStringLiteral("Путь проходит через файл, а не папку:\nпапку установки здесь не создать.")};
    }

    QTemporaryFile probe(folder + QStringLiteral("/.korvane-write-test-XXXXXX"));
    if (!probe.open())
        return {QStringLiteral("The installation folder %1 cannot be written to: %2").arg(path, probe.errorString()),
                QStringLiteral("Нет прав на запись в эту папку.")};
    return {};
}

// A start that cannot go on: told like a failed task, so the window shows its retry and an
// unattended run ends; a retry starts again (see retryFailedTasks).
void InstallManager::refuseStart(const QString &reason)
{
    m_startRefused = true;
    m_lastFailureReason = reason;
    LOG_ERROR("InstallManage", reason);
    setCanSafelyClose(true);
    emit downloadFailed();
}

bool InstallManager::checkDiskSpace(const QString &path)
{
#ifdef Q_OS_WIN
    const QString volume = rules::windowsDriveRoot(path);
#else
    const QString volume = path;
#endif
    const qint64 available = volume.isEmpty() ? -1 : m_services.availableBytes(volume);
    LOG_INFO("InstallManage", QStringLiteral("Disk space check for %1 - Free: %2 GB Required: %3 GB")
                                  .arg(path, QString::number(available / kBytesPerGiB, 'f', 2),
                                       QString::number(rules::kRequiredFreeBytes / kBytesPerGiB, 'f', 2)));
    return available >= rules::kRequiredFreeBytes;
}

void InstallManager::downloadMetadata()
{
    const QString architecture = m_winManager ? m_winManager->getArchitecture() : QString();
    const QVector<rules::MetadataRequest> requests = rules::metadataRequests(bootstrapService(), architecture);
    for (const rules::MetadataRequest &request : requests) {
        DownloadTask task;
        task.type = request.type;
        task.status = DownloadTask::RequestingMetadata;
        m_tasks.insert(request.url, task);
        LOG_INFO("InstallManager", QStringLiteral("Requesting metadata from: ") + request.url.toString());
        sendRequest(request.url);
    }
}

void InstallManager::handleMetadataResponse(const QUrl &metadataUrl, const QByteArray &response)
{
    const rules::MetadataAnswer answer = rules::parseMetadataAnswer(response);
    if (!answer.rejection.isEmpty()) {
        failTask(metadataUrl, answer.rejection);
        return;
    }

    // The link comes from the network: its file name must stay a file of its own in the cache.
    QString problem;
    const QString fileName = rules::cacheFileName(answer.downloadLink, &problem);
    const QString cachePath = m_cachePath + QLatin1Char('/') + fileName;
    const QString type = m_tasks.value(metadataUrl).type;
    if (problem.isEmpty())
        problem = claimedByAnotherTask(type, answer.downloadLink, cachePath);
    if (!problem.isEmpty()) {
        failTask(metadataUrl, problem);
        return;
    }

    m_tasks.remove(metadataUrl);
    startFileTask(type, answer.downloadLink, answer.md5, answer.size, cachePath);
}

// Why the link or its cache file already belongs to another task; empty when both are free.
// A task is filed under its link, so a second file under the same link would replace the first
// and the installation would finish without it. Windows compares file names without regard to case.
QString InstallManager::claimedByAnotherTask(const QString &type, const QUrl &downloadLink, const QString &path) const
{
    const auto sameLink = m_tasks.constFind(downloadLink);
    if (sameLink != m_tasks.cend() && sameLink->type != type)
        return QStringLiteral("Download link %1 is already used for the %2 file").arg(downloadLink.toString(), sameLink->type);
    for (auto it = m_tasks.cbegin(); it != m_tasks.cend(); ++it) {
        if (it.key() != downloadLink && it->destinationPath.compare(path, Qt::CaseInsensitive) == 0)
            return QStringLiteral("Download link %1 names the cache file %2 of %3")
                .arg(downloadLink.toString(), path, it.key().toString());
    }
    return {};
}

// Files the task under its download link: placed at once when the cache holds an intact copy,
// downloaded otherwise.
void InstallManager::startFileTask(const QString &type, const QUrl &downloadLink, const QString &md5, qint64 size,
                                   const QString &cachePath)
{
    const bool present = QFile::exists(cachePath);
    const bool matching = present && rules::digestsMatch(fileMd5Hex(cachePath), md5);

    DownloadTask task;
    task.type = type;
    task.downloadSize = size;
    task.md5 = md5;
    task.destinationPath = cachePath;
    task.bytesDownloaded = 0;
    task.status = matching ? DownloadTask::Completed : DownloadTask::Downloading;
    m_tasks.insert(downloadLink, task);

    if (matching) {
        LOG_INFO("InstallManager", QStringLiteral("File ") + QFileInfo(cachePath).fileName()
                                       + QStringLiteral(" already in cache, skipping download."));
        task.bytesDownloaded = task.downloadSize;
        m_tasks.insert(downloadLink, task);
        updateOverallProgress();
        place(downloadLink, type);
        checkIfAllTasksComplete();
        return;
    }

    if (present)
        LOG_INFO("InstallManager", QStringLiteral("File exists but MD5 mismatch, downloading again: ") + cachePath);
    else
        LOG_INFO("InstallManager", QStringLiteral("Downloading ") + type + QStringLiteral(" from ")
                                       + downloadLink.toString() + QStringLiteral(" to ") + cachePath);
    downloadFile(downloadLink);
}

void InstallManager::onNetworkRequestFinished(const QUrl &url, const QByteArray &response)
{
    const auto it = m_tasks.constFind(url);
    if (it == m_tasks.cend())
        return;
    if (it->status == DownloadTask::RequestingMetadata)
        handleMetadataResponse(url, response);
}

void InstallManager::onNetworkFileDownloaded(const QUrl &url, const QString &md5)
{
    const auto it = m_tasks.constFind(url);
    if (it != m_tasks.cend() && it->status == DownloadTask::Downloading)
        handleFileDownloadFinished(url, md5);
}

void InstallManager::onNetworkDownloadProgress(const QUrl &url, qint64 downloaded, qint64 total)
{
    const auto it = m_tasks.find(url);
    if (!m_installing || it == m_tasks.end() || total <= 0)
        return;
    if (downloaded - it->bytesDownloaded > 0) {
        it->bytesDownloaded = downloaded;
        updateOverallProgress();
    }
}

// The body is on disk in the cache path's ".part", its digest formed as it arrived. Only a verified
// file takes the cache path; one that fails is deleted whole, so the next attempt starts from zero.
void InstallManager::handleFileDownloadFinished(const QUrl &downloadLink, const QString &digest)
{
    if (!m_tasks.contains(downloadLink))
        return;
    DownloadTask &counted = m_tasks[downloadLink];
    if (counted.downloadSize - counted.bytesDownloaded > 0) {
        counted.bytesDownloaded = counted.downloadSize;
        updateOverallProgress();
    }

    const DownloadTask task = m_tasks.value(downloadLink);
    const QString partPath = PartialDownload::partPath(task.destinationPath);
    if (!rules::digestsMatch(digest, task.md5)) {
        failTask(downloadLink, QStringLiteral("MD5 mismatch for %1. Expected: %2, Got: %3")
                                   .arg(task.destinationPath, task.md5, digest));
        PartialDownload::discard(task.destinationPath);
        QFile::remove(task.destinationPath);
        return;
    }

    QFile::remove(task.destinationPath);
    QFile partFile(partPath);
    if (!partFile.rename(task.destinationPath)) {
        failTask(downloadLink, QStringLiteral("Could not move %1 to %2: %3")
                                   .arg(partPath, task.destinationPath, partFile.errorString()));
        return;
    }
    QFile::remove(PartialDownload::validatorPath(task.destinationPath));

    LOG_INFO("InstallManager", QStringLiteral("MD5 check passed for ") + task.destinationPath);
    m_tasks[downloadLink].status = DownloadTask::Processing;
    place(downloadLink, task.type);
}

// ---- Placement and finalisation ----

void InstallManager::place(const QUrl &downloadLink, const QString &type)
{
    if (type == kPackage)
        installBootstrap(downloadLink);
    else
        installExecutable(downloadLink);
}

void InstallManager::installBootstrap(const QUrl &downloadLink)
{
    if (!m_tasks.contains(downloadLink))
        return;
    m_tasks[downloadLink].status = DownloadTask::Processing;
    updateOverallProgress();

    // ZipHandler makes the folder itself, after it has checked what stands there.
    const QString targetFolder = rules::toNativeSeparators(m_installPath + QLatin1Char('/') + rules::kBootstrapFolderName);

    // The watcher is this object's child: if the engine goes away first, the result is dropped
    // with it, and the worker (which touches nothing of the engine) simply runs to its end.
    const QString archivePath = m_tasks.value(downloadLink).destinationPath;
    auto *watcher = new QFutureWatcher<QString>(this);
    ++m_unpacking;
    connect(watcher, &QFutureWatcherBase::finished, this, [=] {
        const QString problem = watcher->result();
        watcher->deleteLater();
        --m_unpacking;
        finishBootstrap(downloadLink, archivePath, targetFolder, problem);
    });
    const std::shared_ptr<std::atomic_bool> closeRequested = m_closeRequested;
    watcher->setFuture(QtConcurrent::run(fileWorkPool(), [archivePath, targetFolder, closeRequested] {
        QString problem;
        ZipHandler::unzip(archivePath, targetFolder, &problem, {}, [closeRequested] { return closeRequested->load(); });
        return problem;
    }));
}

void InstallManager::finishBootstrap(const QUrl &downloadLink, const QString &archivePath,
                                     const QString &targetFolder, const QString &problem)
{
    if (!m_tasks.contains(downloadLink))
        return;
    // A runtime that did not unpack must not be registered as installed: the user gets the
    // download error page, and a retry downloads and unpacks the package again.
    if (!problem.isEmpty()) {
        failTask(downloadLink, QStringLiteral("Failed to unpack %1 to %2: %3").arg(archivePath, targetFolder, problem));
        return;
    }
    m_tasks[downloadLink].status = DownloadTask::Completed;
    updateOverallProgress();
    // A close waited for the runtime to be in place; the rest is left for the next start.
    if (m_closing) {
        if (m_unpacking == 0)
            setCanSafelyClose(true);
        return;
    }
    checkIfAllTasksComplete();
}

void InstallManager::installExecutable(const QUrl &downloadLink)
{
    if (!m_tasks.contains(downloadLink))
        return;
    const bool isLauncher = m_tasks.value(downloadLink).type == kRunner;
    const QString fileName = isLauncher ? rules::kLauncherFileName : rules::kUpdaterFileName;
    if (!signatureAccepted(downloadLink, fileName))
        return;
    const QString targetPath = m_installPath + QLatin1Char('/') + fileName;
    if (isLauncher)
        m_finalLauncherPath = targetPath;

    m_tasks[downloadLink].status = DownloadTask::Processing;
    updateOverallProgress();

    QTimer::singleShot(kCopyDelayMs, Qt::PreciseTimer, this,
                       [this, downloadLink, targetPath] { copyExecutable(downloadLink, targetPath); });
}

// The downloaded file in the cache, checked against the publisher before it goes anywhere. A refused
// file fails the task and leaves the cache, so a retry downloads it again.
bool InstallManager::signatureAccepted(const QUrl &downloadLink, const QString &fileName)
{
    const QString cachedFile = m_tasks.value(downloadLink).destinationPath;
    const platform::SignatureCheck check = m_services.signatureVerifier->verify(cachedFile.toStdWString());
    const rules::SignatureVerdict verdict = rules::judgeSignature(check, *m_services.publisher, fileName);
    if (!m_signaturesAnnounced) {
        m_signaturesAnnounced = true;
        if (verdict.outcome == rules::SignatureVerdict::NotChecked)
            LOG_INFO("InstallManager", "Code signatures of downloaded programs are not checked on this system");
        else if (m_services.publisher->isSet())
            LOG_INFO("InstallManager", QStringLiteral("Downloaded programs must be signed by ")
                                           + m_services.publisher->displayName()
                                           + QStringLiteral("; certificate revocation is not checked over the network"));
        else
            LOG_INFO("InstallManager", "This build names no publisher: signed downloads must verify, unsigned ones "
                                       "are placed; certificate revocation is not checked over the network");
    }
    switch (verdict.outcome) {
    case rules::SignatureVerdict::NotChecked:
        return true;
    case rules::SignatureVerdict::Accepted:
        LOG_INFO("InstallManager", verdict.message);
        return true;
    case rules::SignatureVerdict::Warned:
        LOG_WARN("InstallManager", verdict.message);
        return true;
    case rules::SignatureVerdict::Refused:
        break;
    }
    QFile::remove(cachedFile);
    failTask(downloadLink, verdict.message);
    return false;
}

void InstallManager::copyExecutable(const QUrl &downloadLink, const QString &targetPath)
{
    if (!m_tasks.contains(downloadLink))
        return;
    if (QFile::exists(targetPath) && !QFile::remove(targetPath)) {
        failTask(downloadLink, QStringLiteral("Failed to remove existing file at %1").arg(targetPath));
        return;
    }

    // Let the page repaint before the copy blocks this thread.
    updateOverallProgress();
    QCoreApplication::processEvents();
    if (!m_tasks.contains(downloadLink))
        return;

    const QString cachedFile = m_tasks.value(downloadLink).destinationPath;
    if (!QFile::copy(cachedFile, targetPath)) {
        failTask(downloadLink, QStringLiteral("Failed to copy %1 to %2").arg(cachedFile, targetPath));
        return;
    }
    if (!platform::markExecutable(targetPath.toStdWString())) {
        failTask(downloadLink, QStringLiteral("Failed to make %1 executable").arg(targetPath));
        return;
    }

    m_tasks[downloadLink].status = DownloadTask::Completed;
    LOG_INFO("InstallManager", QStringLiteral("Copied ") + rules::toNativeSeparators(cachedFile) + QStringLiteral(" to ")
                                   + rules::toNativeSeparators(targetPath));
    updateOverallProgress();
    checkIfAllTasksComplete();
}

void InstallManager::checkIfAllTasksComplete()
{
    if (m_finalizationDone)
        return;
    for (const DownloadTask &task : qAsConst(m_tasks)) {
        if (task.status != DownloadTask::Completed)
            return;
    }
    m_finalizationDone = true;

    if (m_winManager) {
        m_winManager->saveInstallationRoot(m_installPath);
        m_winManager->registerKorvixUrlScheme(rules::launcherPath(m_installPath));
        m_winManager->registerAppForUser(m_installPath);
    }

    m_currentProgress = 100;
    emit installProgressChanged();

    m_installing = false;
    emit installComplete();
    emit installingChanged();

    if (m_fastInstall) {
        emit fastInstallComplete();
        setInstallHint(QStringLiteral("Лаунчер установлен!"));
        setDesktopIcon();
        setFirewallRule();
        LOG_INFO("InstallManager", "Installation finished successfully.");
    } else {
        setInstallHint(QStringLiteral("Осталось немного"));
    }

    QDir(m_cachePath).removeRecursively();
}

QString InstallManager::getInstallPath()
{
    return m_installPath;
}

void InstallManager::setInstallPath(const QString &newPath)
{
    m_installPath = newPath;
}

void InstallManager::openLauncher()
{
    QString errorText;
    if (!startLauncher(m_finalLauncherPath, m_installPath, &errorText))
        LOG_ERROR("InstallManager", QStringLiteral("Failed to start launcher: ") + errorText);
}

// ---- Progress ----

void InstallManager::updateOverallProgress()
{
    if (m_tasks.isEmpty())
        return;

    double weightedPercent = 0.0;
    qint64 totalWeight = 0;
    for (const DownloadTask &task : qAsConst(m_tasks)) {
        const qint64 weight = task.downloadSize > 0 ? task.downloadSize : 1024;
        double percent = 0.0;
        switch (task.status) {
        case DownloadTask::RequestingMetadata:
            percent = 5.0;
            break;
        case DownloadTask::Downloading:
            percent = task.downloadSize > 0
                          ? 5.0 + (static_cast<double>(task.bytesDownloaded) / task.downloadSize) * 95.0
                          : 5.0;
            break;
        case DownloadTask::Processing:
        case DownloadTask::Completed:
            percent = 100.0;
            break;
        case DownloadTask::Failed:
        case DownloadTask::FailedMetadata:
            percent = 0.0;
            break;
        }
        weightedPercent += weight * percent;
        totalWeight += weight;
    }

    // Not clamped to 100; only kept within int, since a body far beyond its announced size
    // (a size of 1 and 2 GB received) would overflow the conversion.
    const double figure = weightedPercent / totalWeight;
    const int progress = figure < std::numeric_limits<int>::max() ? static_cast<int>(figure)
                                                                  : std::numeric_limits<int>::max();
    if (progress == m_currentProgress)
        return;
    m_currentProgress = progress;
    emit installProgressChanged();
}

void InstallManager::setInstallHint(const QString &hint)
{
    if (hint == m_installHint)
        return;
    m_installHint = hint;
    emit installHintChanged();
}

// ---- Failure, retry and safe close ----

void InstallManager::onNetworkRequestFailed(const QUrl &url, const QString &errorString)
{
    failTask(url, QStringLiteral("Download failed: ") + errorString);
}

void InstallManager::failTask(const QUrl &url, const QString &reason)
{
    m_lastFailureReason = reason;
    LOG_ERROR("InstallManage", QStringLiteral("Task failed for URL ") + url.toString() + QLatin1Char('-') + reason);
    const auto it = m_tasks.find(url);
    if (it != m_tasks.end())
        it->status = it->status == DownloadTask::RequestingMetadata ? DownloadTask::FailedMetadata : DownloadTask::Failed;
    // While closing, the stopped downloads end here too: no error page, and no close before the
    // runtime being put in place is there.
    if (m_closing) {
        if (m_unpacking == 0)
            setCanSafelyClose(true);
        return;
    }
    if (m_installing)
        setCanSafelyClose(true);
    emit downloadFailed();
}

void InstallManager::retryFailedTasks()
{
    if (!m_startRefused && !hasFailedTask()) {
        LOG_INFO("InstallManager", "Nothing to retry: no task has failed.");
        return;
    }
    LOG_INFO("InstallManager", "Retrying all failed or incomplete tasks...");
    setCanSafelyClose(false);

    // A start refused before any request went out starts again, with its checks.
    if (m_startRefused) {
        startInstall(m_fastInstall);
        return;
    }

    // Keys first: a request handed out may come back before the walk ends.
    const QList<QUrl> urls = m_tasks.keys();
    for (const QUrl &url : urls) {
        if (!m_tasks.contains(url))
            continue;
        DownloadTask &task = m_tasks[url];
        switch (task.status) {
        case DownloadTask::Completed:
        case DownloadTask::Processing:
            continue;
        case DownloadTask::FailedMetadata:
            LOG_INFO("InstallManager", QStringLiteral("Retrying failed metadata request for ") + task.type
                                           + QStringLiteral(" from ") + url.toString());
            task.status = DownloadTask::RequestingMetadata;
            break;
        case DownloadTask::Failed:
        case DownloadTask::Downloading:
            // A file that failed after its digest passed (its unpacking, its copy) is placed again
            // from the cache, not downloaded again.
            if (QFile::exists(task.destinationPath) && rules::digestsMatch(fileMd5Hex(task.destinationPath), task.md5)) {
                LOG_INFO("InstallManager", QStringLiteral("Placing %1 again from the verified copy %2")
                                               .arg(task.type, rules::toNativeSeparators(task.destinationPath)));
                task.status = DownloadTask::Processing;
                place(url, task.type);
                continue;
            }
            LOG_INFO("InstallManager", QStringLiteral("Retrying download for ") + task.type + QStringLiteral(" from ")
                                           + url.toString());
            task.bytesDownloaded = 0;
            task.status = DownloadTask::Downloading;
            downloadFile(url);
            continue;
        case DownloadTask::RequestingMetadata:
            LOG_INFO("InstallManager", QStringLiteral("Retrying metadata request for ") + task.type
                                           + QStringLiteral(" from ") + url.toString());
            break;
        }
        sendRequest(url);
    }

    updateOverallProgress();
}

bool InstallManager::hasFailedTask() const
{
    for (const DownloadTask &task : m_tasks) {
        if (task.status == DownloadTask::Failed || task.status == DownloadTask::FailedMetadata)
            return true;
    }
    return false;
}

void InstallManager::prepareToClose()
{
    if (m_closing || m_canSafelyClose)
        return;
    m_closing = true;
    m_closeRequested->store(true);
    LOG_INFO("InstallManager", "Closing during the installation: the downloads stop, their partial files are kept");
    m_curlManager->cancelAllRequests();
    if (m_unpacking > 0) {
        LOG_INFO("InstallManager", "Closing once the runtime is in place");
        return;
    }
    setCanSafelyClose(true);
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

// ---- Shortcuts and firewall rules ----

void InstallManager::setDesktopIcon()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    platform::ensureDesktopFolder(desktop.toStdWString());
    const QString shortcut = rules::toNativeSeparators(desktop + QStringLiteral("/Korvane.lnk"));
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
    const QString javaPath = rules::toNativeSeparators(rules::javaPath(m_installPath));
    if (!QFile::exists(javaPath)) {
        LOG_WARN("InstallManager", QStringLiteral("Java executable not found at ") + javaPath);
        return;
    }

    bool done = false;
    if (m_services.elevation->isElevated()) {
        done = addFirewallRuleCom(javaPath, rules::kFirewallRuleName);
        if (done)
            LOG_INFO("InstallManager", QStringLiteral("Firewall rules added for ") + javaPath);
        else
            LOG_WARN("InstallManager", QStringLiteral("Firewall rules could not be added for ") + javaPath);
    } else if (m_services.elevationPrompt)
        done = restartElevatedForFirewall(javaPath);
    else
        LOG_WARN("InstallManager", "Firewall rules not added: an unattended run shows no elevation prompt "
                                   "and this one is not elevated.");
    // Queued, so the page stack hears of the failure only after this call has returned.
    if (!done)
        QMetaObject::invokeMethod(this, &InstallManager::firewallRuleFailed, Qt::QueuedConnection);
}

// Not this program: started elevated from a folder the user can write, a Qt program would load
// DLLs planted there. The firewall program loads nothing from its folder and takes only the path.
bool InstallManager::restartElevatedForFirewall(const QString &exePath)
{
    const QString program = m_services.firewallProgramPath.isEmpty()
                                ? QCoreApplication::applicationDirPath() + QStringLiteral("/") + kFirewallProgram
                                : m_services.firewallProgramPath;
    const QString parameters = rules::firewallRelaunchParameters(exePath);
    const platform::ElevatedStart start = m_services.elevation->startElevated(
        rules::toNativeSeparators(program).toStdWString(), parameters.toStdWString(), kElevatedCopyWaitMs);
    if (start.started) {
        // Added only when the elevated copy said so and the rules are there to be seen.
        if (!start.exited) {
            LOG_WARN("InstallManager", QStringLiteral("The elevated copy did not end within %1 s; the firewall rules "
                                                      "are not known to be added.")
                                           .arg(kElevatedCopyWaitMs / 1000));
            return false;
        }
        if (start.exitCode != 0 || !hasFirewallRules(exePath)) {
            LOG_WARN("InstallManager", QStringLiteral("The elevated copy ended with exit code %1; the firewall rules "
                                                      "were not added.")
                                           .arg(start.exitCode));
            return false;
        }
        LOG_WARN("InstallManager", "User accepted UAC prompt. Firewall rule added.");
        return true;
    }
    if (start.errorCode == platform::kErrorCancelled)
        LOG_WARN("InstallManager", "User cancelled UAC prompt.");
    else
        LOG_WARN("InstallManager", QStringLiteral("Failed to elevate process. Error code: ") + QString::number(start.errorCode));
    return false;
}

bool InstallManager::hasFirewallRules(const QString &exePath) const
{
    const std::unique_ptr<platform::FirewallPolicy> firewall = m_services.firewallPolicy();
    if (!firewall->open())
        return false;
    const rules::FirewallPresence presence
        = rules::findFirewallRules(firewall->enumerateRules(), exePath, rules::kFirewallRuleName);
    return presence.inbound && presence.outbound;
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
    // Adding a rule reports nothing of its own; reading the collection back tells.
    const rules::FirewallPresence added = rules::findFirewallRules(firewall->enumerateRules(), exePath, ruleName);
    return added.inbound && added.outbound;
}
