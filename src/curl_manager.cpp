#include "curl_manager.h"

#include "logger.h"
#include "partial_download.h"
#include "platform/large_pages.h"

#include <QFile>
#include <QMetaObject>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#ifndef Q_OS_WIN
#include <openssl/crypto.h>
#endif

#include <chrono>
#include <exception>
#include <memory>
#include <utility>

namespace {

const int kMaxAttempts = 5;
const char *const kUserAgent = "Korvane Installer";
const long kConnectTimeoutSeconds = 5;
const long kLowSpeedLimitBytesPerSecond = 1024;
const long kLowSpeedTimeSeconds = 30;
const long kReceiveBufferBytes = 4096;
// Also libcurl's own default since 8.3; set here so that the limit does not rest on a default.
const long kMaxRedirects = 30;
const QString kCancelledText = QStringLiteral("Request was cancelled.");

// OpenSSL (the TLS library of libcurl outside Windows) keeps a random generator and an error queue per
// thread and frees them from a thread-exit hook. A pool thread that ends while the process exits can
// run that hook after OpenSSL's own clean-up and free them twice. Each worker frees them itself when
// its run ends instead; the next run on the thread makes new ones. Windows builds use Schannel.
void releaseThreadTlsState()
{
#ifndef Q_OS_WIN
    OPENSSL_thread_stop();
#endif
}

// A pool thread that is already running takes its next job under Qt's internal lock, which
// ThreadSanitizer cannot see. Holding this lock while a job is queued, and passing through it when
// the job starts, makes the hand-over of the job's data visible to it. It is held only for the
// moment of queuing and, like the workers' lock, nothing else is taken under it.
std::mutex workerHandOver;

// The development trust setting: a PEM file read once, or nothing. Windows builds ignore it: there
// libcurl's Schannel back end would trust only the given CAs and no longer the system store.
QByteArray readExtraCaFile()
{
#ifdef Q_OS_WIN
    return {};
#else
    const QString path = qEnvironmentVariable(kExtraCaFileVariable);
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_WARN("CurlManager", QStringLiteral("Extra CA file could not be read: ") + path);
        return {};
    }
    LOG_INFO("CurlManager", QStringLiteral("Trusting extra CA file ") + path);
    return file.readAll();
#endif
}

// A proxy as it may be logged: any user name and password dropped.
QString withoutCredentials(const QString &proxy)
{
    const int at = proxy.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return proxy;
    const int schemeEnd = proxy.indexOf(QStringLiteral("://"));
    const int hostStart = schemeEnd >= 0 && schemeEnd < at ? schemeEnd + 3 : 0;
    return proxy.left(hostStart) + proxy.mid(at + 1);
}
} // namespace

CurlManager::CurlManager(QObject *parent)
    : CurlManager(parent, TransferSetup())
{
}

CurlManager::CurlManager(QObject *parent, TransferSetup setup)
    : QObject(parent)
    , m_setup(std::move(setup))
{
    if (!m_setup.retryPause)
        m_setup.retryPause = std::make_shared<ClockRetryPause>();
    curl_global_init(CURL_GLOBAL_ALL);
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    LOG_INFO("CurlManager",
             QStringLiteral("cURL initialized with SSL backend ") + QString::fromUtf8(info->ssl_version));
    LOG_INFO("CurlManager", QStringLiteral("Certificate revocation checks: ") + revocationModeText(m_setup.tlsOptions));

    // The workers queue the signals by name, so their argument types must be known at run time.
    qRegisterMetaType<QUrl>("QUrl");
    qRegisterMetaType<QByteArray>("QByteArray");
    qRegisterMetaType<qint64>("qint64");

    m_extraCaPem = readExtraCaFile();
}

CurlManager::~CurlManager()
{
    cancelAllRequests();
    m_setup.retryPause->interrupt();
    // No worker may touch this object or libcurl once the destructor goes on.
    waitForWorkers();
    curl_global_cleanup();
    LOG_INFO("CurlManager", "cURL cleaned up.");
}

void CurlManager::sendRequest(const QUrl &url)
{
    startWorker(url, QString(), ExpectedFile());
}

void CurlManager::downloadToFile(const QUrl &url, const QString &filePath, const ExpectedFile &expected)
{
    startWorker(url, filePath, expected);
}

// One worker per URL in flight; an empty file path keeps the body in memory.
void CurlManager::startWorker(const QUrl &url, const QString &filePath, const ExpectedFile &expected)
{
    std::lock_guard<std::mutex> locker(m_requestsMutex);
    if (m_activeRequests.contains(url)) {
        LOG_WARN("CurlManager", QStringLiteral("Request already in progress for: ") + url.toString());
        return;
    }

    auto cancelFlag = std::make_shared<std::atomic_bool>(false);
    m_activeRequests.insert(url, cancelFlag);
    {
        // Leaf lock: nothing else is taken while it is held.
        std::lock_guard<std::mutex> workersLock(m_workersMutex);
        ++m_runningWorkers;
    }
    {
        std::lock_guard<std::mutex> handOver(workerHandOver);
        QtConcurrent::run([this, url, filePath, expected, cancelFlag]() mutable {
            { std::lock_guard<std::mutex> handedOver(workerHandOver); }
            // Counted out on every path, or the destructor would wait for this worker forever.
            const auto ended = qScopeGuard([this] { workerEnded(); });
            // Before the count above, so the destructor's clean-up never meets a thread's TLS state.
            const auto tlsStateReleased = qScopeGuard([] { releaseThreadTlsState(); });
            performRequest(std::move(url), std::move(filePath), std::move(expected), std::move(cancelFlag));
        });
    }

    LOG_INFO("CurlManager", QStringLiteral("Request sent for URL: ") + url.toString());
}

void CurlManager::cancelAllRequests()
{
    std::lock_guard<std::mutex> locker(m_requestsMutex);
    LOG_INFO("CurlManager", "Cancelling all active requests...");
    for (auto it = m_activeRequests.cbegin(); it != m_activeRequests.cend(); ++it)
        it.value()->exchange(true);
}

void CurlManager::workerEnded()
{
    std::lock_guard<std::mutex> workersLock(m_workersMutex);
    --m_runningWorkers;
    m_workersChanged.notify_all();
}

void CurlManager::waitForWorkers()
{
    std::unique_lock<std::mutex> lock(m_workersMutex);
    m_workersChanged.wait(lock, [this] { return m_runningWorkers == 0; });
}

void CurlManager::configureHandle(CURL *curl, const QUrl &url, char *errorBuffer, ResponseBody *response,
                                  ProgressCallbackData *progressData, bool useHttp11) const
{
    errorBuffer[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // The fully encoded form: the default text form decodes "%20" into a space, which libcurl refuses.
    curl_easy_setopt(curl, CURLOPT_URL, url.toEncoded().constData());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // Addresses come from the network (download links, Location headers): only HTTP(S) is fetched at
    // all, a redirect may only lead to HTTPS, so a request is never downgraded, and loops end.
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimitBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedTimeSeconds);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, m_setup.tlsOptions);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &progress_callback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, progressData);
    response->startAttempt(curl);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &memory_write_callback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, response);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION,
                     useHttp11 ? long(CURL_HTTP_VERSION_1_1) : long(CURL_HTTP_VERSION_2_0));

    // With the OpenSSL back end a CA blob replaces only the default CA file; the system's hashed
    // certificate folder (CURLOPT_CAPATH) stays in effect, so the extra CA adds to the store.
    if (!m_extraCaPem.isEmpty()) {
        curl_blob blob{const_cast<char *>(m_extraCaPem.constData()), size_t(m_extraCaPem.size()),
                       CURL_BLOB_COPY};
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    }
}

// The proxy the system names for this attempt, if any. Without one nothing is set, so libcurl's own
// defaults (the proxy environment variables) stay as they are. With one, the system's answer is
// final for this URL: its bypass list was already applied, so no_proxy from the environment is not.
void CurlManager::useSystemProxy(CURL *curl, const QUrl &url, const QString &urlText) const
{
    if (!m_setup.systemProxy)
        return;
    const std::wstring address = url.toString(QUrl::FullyEncoded).toStdWString();
    const QString proxy = QString::fromStdWString(m_setup.systemProxy->proxyFor(address));
    if (proxy.isEmpty())
        return;
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.toUtf8().constData());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    LOG_INFO("CurlManager", QStringLiteral("Using proxy %1 for %2").arg(withoutCredentials(proxy), urlText));
}

void CurlManager::queueFinished(const QUrl &url, const QByteArray &body, bool *resultQueued)
{
    QMetaObject::invokeMethod(this, "requestFinished", Qt::QueuedConnection, Q_ARG(QUrl, url),
                              Q_ARG(QByteArray, body));
    *resultQueued = true;
}

void CurlManager::queueFileDownloaded(const QUrl &url, const QString &md5, bool *resultQueued)
{
    QMetaObject::invokeMethod(this, "fileDownloaded", Qt::QueuedConnection, Q_ARG(QUrl, url), Q_ARG(QString, md5));
    *resultQueued = true;
}

void CurlManager::queueFailed(const QUrl &url, const QString &errorString, bool *resultQueued)
{
    QMetaObject::invokeMethod(this, "requestFailed", Qt::QueuedConnection, Q_ARG(QUrl, url),
                              Q_ARG(QString, errorString));
    *resultQueued = true;
}

// One run ends with one final signal and the removal of its entry, whatever happens on the way: an
// exception thrown inside (memory exhausted, say) would otherwise vanish in the thread pool and
// leave the URL blocked for good.
void CurlManager::performRequest(QUrl url, QString filePath, ExpectedFile expected,
                                 std::shared_ptr<std::atomic_bool> cancelFlag)
{
    const auto removeEntry = qScopeGuard([this, &url] { finishRun(url); });
    bool resultQueued = false;
    QString unexpected;
    try {
        if (filePath.isEmpty()) {
            runAttempts(url, nullptr, cancelFlag.get(), &resultQueued);
        } else {
            PartialDownload file(filePath, std::move(expected));
            runAttempts(url, &file, cancelFlag.get(), &resultQueued);
        }
        return;
    } catch (const std::exception &error) {
        unexpected = QString::fromLocal8Bit(error.what());
    } catch (...) {
        unexpected = QStringLiteral("unknown exception");
    }
    // Each step on its own: short of memory, the signal matters more than the line. Whatever fails
    // here, the entry is still removed.
    try {
        LOG_ERROR("CurlManager", QStringLiteral("Request failed unexpectedly for %1: %2").arg(url.toString(), unexpected));
    } catch (...) {
    }
    try {
        if (!resultQueued)
            queueFailed(url, QStringLiteral("Request failed unexpectedly: ") + unexpected, &resultQueued);
    } catch (...) {
    }
}

void CurlManager::runAttempts(const QUrl &url, PartialDownload *file, std::atomic_bool *cancelFlag,
                              bool *resultQueued)
{
    using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
    using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;
    const QString urlText = url.toString();
    int attempt = 1;
    bool useHttp11 = false;
    // A file whose range answer did not fit starts over once at once, without using up an attempt;
    // so does a resumed file that misses its digest.
    bool restartedAtOnce = false;
    bool downloadedAgain = false;
    CURLcode lastResult = CURLE_OK;
    long lastStatus = 0;
    ResponseBody response;
    response.limit = m_setup.maxResponseBytes;
    char errorBuffer[CURL_ERROR_SIZE];
    ProgressThrottle progressThrottle;
    ProgressCallbackData progressData{this, &url, cancelFlag, &progressThrottle, file};

    if (file && !file->open()) {
        LOG_ERROR("CurlManager", QStringLiteral("Download of %1 failed: %2").arg(urlText, file->error()));
        queueFailed(url, file->error(), resultQueued);
        return;
    }

    for (;;) {
        EasyHandle curl(m_setup.makeEasyHandle(), &curl_easy_cleanup);
        if (!curl) {
            LOG_ERROR("CurlManager", QStringLiteral("Failed to initialize cURL for URL: ") + urlText);
            queueFailed(url, QStringLiteral("Failed to initialize cURL"), resultQueued);
            return;
        }

        configureHandle(curl.get(), url, errorBuffer, &response, &progressData, useHttp11);
        const HeaderList headers(file ? writeToFile(curl.get(), file, urlText) : nullptr, &curl_slist_free_all);
        useSystemProxy(curl.get(), url, urlText);
        // Texts that hold a URL are filled in one call: filled one placeholder at a time, a URL's
        // own "%3D" would be taken for a placeholder.
        if (useHttp11)
            LOG_WARN("CurlManager", QStringLiteral("Attempt #%1 using HTTP/1.1 for %2").arg(QString::number(attempt), urlText));

        lastResult = curl_easy_perform(curl.get());
        // The figure the throttle held back goes out before any final signal of this attempt.
        qint64 heldDownloaded = 0, heldTotal = 0;
        if (progressThrottle.takeHeldBack(&heldDownloaded, &heldTotal))
            queueProgress(progressData, heldDownloaded, heldTotal);
        long status = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        lastStatus = status;

        // A file that cannot be written will not be written by another attempt either.
        if (file && (!file->finishAttempt() || file->writeFailed())) {
            LOG_ERROR("CurlManager", QStringLiteral("Download of %1 failed: %2").arg(urlText, file->writeError()));
            curl.reset();
            queueFailed(url, file->writeError(), resultQueued);
            return;
        }
        // The first start-over in a run costs no attempt: the server answered, only not with a
        // continuation of the partial file (a 416, a 206 of another version, no validator).
        if (file && file->startsOver() && !restartedAtOnce && !cancelFlag->load()) {
            LOG_WARN("CurlManager", QStringLiteral("The answer [%1] for %2 does not continue the partial file (%3); "
                                                   "starting it over")
                                        .arg(QString::number(status), urlText, file->startOverReason()));
            restartedAtOnce = true;
            continue;
        }

        if (lastResult == CURLE_OK) {
            if (status >= 200 && status <= 299) {
                LOG_INFO("CurlManager",
                         QStringLiteral("Request succeeded [%1] for URL: %2").arg(QString::number(status), urlText));
                curl.reset();
                // Bytes kept from before may belong to another file than the range that followed them.
                if (file && file->resumed() && file->failsDigest() && !downloadedAgain && !cancelFlag->load()) {
                    LOG_WARN("CurlManager", QStringLiteral("The resumed download of %1 does not match its digest; "
                                                           "downloading it again from its first byte")
                                                .arg(urlText));
                    downloadedAgain = true;
                    if (file->startOverFromZero())
                        continue;
                    queueFailed(url, file->writeError(), resultQueued);
                    return;
                }
                if (file) {
                    file->close();
                    queueFileDownloaded(url, file->md5Hex(), resultQueued);
                } else {
                    // Hand the body over without keeping a reference, so the receiver never has to copy it.
                    queueFinished(url, std::exchange(response.bytes, QByteArray()), resultQueued);
                }
                return;
            }
            LOG_WARN("CurlManager", QStringLiteral("Request completed but got HTTP %1 for URL: %2")
                                        .arg(QString::number(status), urlText));
            curl.reset();
            response.bytes.clear();
        } else {
            QString failure = QString::fromUtf8(curl_easy_strerror(lastResult));
            if (errorBuffer[0] != '\0')
                failure += QStringLiteral(" | ") + QString::fromUtf8(errorBuffer);
            LOG_ERROR("CurlManager", QStringLiteral("Attempt #%1 failed for %2 | CURLcode=%3 (%4)")
                                         .arg(QString::number(attempt), urlText, QString::number(int(lastResult)),
                                              failure));

            if (lastResult == CURLE_HTTP2 && !useHttp11) {
                LOG_WARN("CurlManager", "HTTP/2 error, retrying with HTTP/1.1...");
                useHttp11 = true;
            }

            if (cancelFlag->load()) {
                LOG_INFO("CurlManager", QStringLiteral("Request cancelled mid-transfer for URL: ") + urlText);
                curl.reset();
                queueFailed(url, kCancelledText, resultQueued);
                return;
            }
            curl.reset();
        }

        if (attempt < kMaxAttempts) {
            LOG_INFO("CurlManager", QStringLiteral("Retrying in %1s...").arg(attempt));
            m_setup.retryPause->wait(std::chrono::seconds(attempt));
            ++attempt;
            continue;
        }

        if (lastResult == CURLE_ABORTED_BY_CALLBACK) {
            queueFailed(url, kCancelledText, resultQueued);
        } else {
            // libcurl itself succeeded when the server answered with an error: its status is the reason.
            const QString description = lastResult == CURLE_OK
                                            ? QStringLiteral("HTTP %1 from %2").arg(QString::number(lastStatus), urlText)
                                            : QString::fromUtf8(curl_easy_strerror(lastResult));
            LOG_ERROR("CurlManager", QStringLiteral("Final failure for %1. Error: %2").arg(urlText, description));
            queueFailed(url, description, resultQueued);
        }
        return;
    }
}

// Points the attempt's body at the file and, when part of it is on disk already, asks only for the
// rest, on the condition that the file is still the one it began with (If-Range). Returns the extra
// request headers, which must live as long as the handle.
curl_slist *CurlManager::writeToFile(CURL *curl, PartialDownload *file, const QString &urlText) const
{
    file->startAttempt();
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &file_write_callback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &header_callback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, file);
    // A proxy's answer to CONNECT is no answer for the file.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    const qint64 rangeStart = file->rangeStart();
    if (rangeStart <= 0)
        return nullptr;
    LOG_INFO("CurlManager", QStringLiteral("Resuming %1 from byte %2").arg(urlText, QString::number(rangeStart)));
    curl_easy_setopt(curl, CURLOPT_RANGE, (QByteArray::number(rangeStart) + '-').constData());
    curl_slist *headers = curl_slist_append(nullptr, ("If-Range: " + file->validator()).constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    return headers;
}

void CurlManager::deliverQueuedProgress()
{
    std::vector<QueuedProgress> reports;
    {
        std::lock_guard<std::mutex> locker(m_progressMutex);
        reports.swap(m_queuedProgress);
    }
    for (const QueuedProgress &report : reports) {
        emit downloadProgress(report.url, report.downloaded, report.total);
        if (report.deliveryMark)
            report.deliveryMark->store(false);
    }
}

void CurlManager::finishRun(const QUrl &url)
{
    std::lock_guard<std::mutex> locker(m_requestsMutex);
    m_activeRequests.remove(url);
}

namespace {
// Reserves the whole body once when the server announced its length, instead of growing it in
// steps (each one a copy and fresh pages), on large pages where the system has them: a body of tens
// of megabytes is otherwise filled at the cost of a page fault per 4 KiB. Returns false when the
// announced body cannot be taken.
bool prepareForAnnouncedLength(ResponseBody *body)
{
    body->lengthChecked = true;
    curl_off_t announced = -1;
    if (!body->handle || curl_easy_getinfo(body->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK
        || announced <= 0)
        return true;
    if (announced > body->limit)
        return false;
    body->bytes.reserve(int(announced));
    platform::adviseLargePages(body->bytes.data(), size_t(announced));
    return true;
}
} // namespace

size_t memory_write_callback(void *data, size_t size, size_t nmemb, void *userdata)
{
    if (!userdata) {
        LOG_ERROR("memory_write_callback", "Invalid userdata pointer.");
        return 0;
    }
    auto *body = static_cast<ResponseBody *>(userdata);
    const size_t bytes = size * nmemb;
    // No exception may travel through libcurl: any failure here is a refused write.
    try {
        const bool fits = (body->lengthChecked || prepareForAnnouncedLength(body))
                          && bytes <= size_t(body->limit - body->bytes.size());
        if (!fits) {
            LOG_ERROR("memory_write_callback",
                      QStringLiteral("Response body exceeds the limit of %1 bytes.").arg(body->limit));
            return 0;
        }
        body->bytes.append(static_cast<const char *>(data), int(bytes));
    } catch (const std::exception &error) {
        LOG_ERROR("memory_write_callback", QStringLiteral("Response body cannot be stored: ")
                                               + QString::fromLocal8Bit(error.what()));
        return 0;
    }
    return bytes;
}

size_t file_write_callback(void *data, size_t size, size_t nmemb, void *userdata)
{
    const size_t bytes = size * nmemb;
    // No exception may travel through libcurl: any failure here is a refused write.
    try {
        return userdata && static_cast<PartialDownload *>(userdata)->write(static_cast<const char *>(data), qint64(bytes))
                   ? bytes
                   : 0;
    } catch (...) {
        return 0;
    }
}

size_t header_callback(char *data, size_t size, size_t nitems, void *userdata)
{
    const size_t bytes = size * nitems;
    try {
        return userdata && static_cast<PartialDownload *>(userdata)->headerLine(QByteArray(data, int(bytes))) ? bytes : 0;
    } catch (...) {
        return 0;
    }
}

int progress_callback(void *clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t /*ultotal*/,
                      curl_off_t /*ulnow*/)
{
    const auto *data = static_cast<const ProgressCallbackData *>(clientp);
    if (!data || !data->manager || !data->url || !data->cancelFlag) {
        LOG_ERROR("progress_callback", "Invalid ProgressCallbackData. Aborting transfer.");
        return 1;
    }
    if (data->cancelFlag->load()) {
        LOG_INFO("progress_callback", QStringLiteral("Request cancelled by flag for URL: ") + data->url->toString());
        return 1;
    }
    try {
        // A range continues the bytes on disk: the figures are those of the whole file.
        const qint64 base = data->file ? data->file->progressBase() : 0;
        const qint64 downloaded = base + dlnow;
        const qint64 total = dltotal > 0 ? base + dltotal : 0;
        if (!data->throttle || data->throttle->admit(downloaded, total))
            queueProgress(*data, downloaded, total);
    } catch (...) {
        // A report that cannot be queued is skipped; no exception may travel through libcurl.
    }
    return 0;
}

void queueProgress(const ProgressCallbackData &data, qint64 downloaded, qint64 total)
{
    CurlManager *manager = data.manager;
    std::lock_guard<std::mutex> locker(manager->m_progressMutex);
    const bool deliveryQueued = !manager->m_queuedProgress.empty();
    manager->m_queuedProgress.push_back(
        {*data.url, downloaded, total, data.throttle ? data.throttle->deliveryMark() : nullptr});
    // One queued delivery empties the whole queue. It is queued under the lock, so no worker can queue
    // a final signal between a figure and the delivery that carries it. A delivery still queued when
    // the manager is destroyed is dropped with it.
    if (!deliveryQueued)
        QMetaObject::invokeMethod(manager, "deliverQueuedProgress", Qt::QueuedConnection);
}

QString revocationModeText(long tlsOptions)
{
    if (tlsOptions & CURLSSLOPT_NO_REVOKE)
        return QStringLiteral("off");
    if (tlsOptions & CURLSSLOPT_REVOKE_BEST_EFFORT)
        return QStringLiteral("best effort (a revoked certificate fails, an unreachable revocation source does not)");
    return QStringLiteral("as the TLS back end makes them");
}
