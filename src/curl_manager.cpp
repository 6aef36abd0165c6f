#include "curl_manager.h"

#include "logger.h"

#include <QFile>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <utility>

namespace {
const int kMaxAttempts = 5;
const char *const kUserAgent = "Korvane Installer";
const long kConnectTimeoutSeconds = 5;
const long kLowSpeedLimitBytesPerSecond = 1024;
const long kLowSpeedTimeSeconds = 30;
const long kReceiveBufferBytes = 4096;
const QString kCancelledText = QStringLiteral("Request was cancelled.");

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
} // namespace

CurlManager::CurlManager(QObject *parent)
    : CurlManager(parent, [] { return curl_easy_init(); })
{
}

CurlManager::CurlManager(QObject *parent, EasyHandleFactory easyHandleFactory)
    : QObject(parent)
    , m_easyHandleFactory(std::move(easyHandleFactory))
{
    curl_global_init(CURL_GLOBAL_ALL);
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    LOG_INFO("CurlManager",
             QStringLiteral("cURL initialized with SSL backend ") + QString::fromUtf8(info->ssl_version));

    // The workers queue the signals by name, so their argument types must be known at run time.
    qRegisterMetaType<QUrl>("QUrl");
    qRegisterMetaType<QByteArray>("QByteArray");
    qRegisterMetaType<qint64>("qint64");

    m_extraCaPem = readExtraCaFile();
}

CurlManager::~CurlManager()
{
    cancelAllRequests();
    // No worker may touch this object or libcurl once the destructor goes on.
    waitForWorkers();
    curl_global_cleanup();
    LOG_INFO("CurlManager", "cURL cleaned up.");
}

void CurlManager::sendRequest(const QUrl &url)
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
        QtConcurrent::run([this, url, cancelFlag]() mutable {
            { std::lock_guard<std::mutex> handedOver(workerHandOver); }
            performRequest(std::move(url), std::move(cancelFlag));
            std::lock_guard<std::mutex> workersLock(m_workersMutex);
            --m_runningWorkers;
            m_workersChanged.notify_all();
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

void CurlManager::waitForWorkers()
{
    std::unique_lock<std::mutex> lock(m_workersMutex);
    m_shuttingDown = true;
    m_workersChanged.notify_all();
    m_workersChanged.wait(lock, [this] { return m_runningWorkers == 0; });
}

// The pause between attempts; cut short only when the manager is being destroyed, so that a close
// does not wait out a back-off whose result nobody will receive.
void CurlManager::pauseBeforeRetry(int seconds)
{
    std::unique_lock<std::mutex> lock(m_workersMutex);
    m_workersChanged.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_shuttingDown; });
}

void CurlManager::configureHandle(CURL *curl, const QUrl &url, char *errorBuffer, QByteArray *response,
                                  ProgressCallbackData *progressData, bool useHttp11) const
{
    errorBuffer[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_URL, url.toString().toUtf8().constData());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimitBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedTimeSeconds);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &progress_callback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, progressData);
    response->clear();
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

void CurlManager::performRequest(QUrl url, std::shared_ptr<std::atomic_bool> cancelFlag)
{
    const QString urlText = url.toString();
    int attempt = 1;
    bool useHttp11 = false;
    CURLcode lastResult = CURLE_OK;
    QByteArray response;
    char errorBuffer[CURL_ERROR_SIZE];
    ProgressCallbackData progressData{this, &url, cancelFlag.get()};

    for (;;) {
        CURL *curl = m_easyHandleFactory();
        if (!curl) {
            LOG_ERROR("CurlManager", QStringLiteral("Failed to initialize cURL for URL: ") + urlText);
            QMetaObject::invokeMethod(this, "requestFailed", Qt::QueuedConnection, Q_ARG(QUrl, url),
                                      Q_ARG(QString, QStringLiteral("Failed to initialize cURL")));
            break;
        }

        configureHandle(curl, url, errorBuffer, &response, &progressData, useHttp11);
        if (useHttp11)
            LOG_WARN("CurlManager", QStringLiteral("Attempt #%1 using HTTP/1.1 for %2").arg(attempt).arg(urlText));

        lastResult = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);

        if (lastResult == CURLE_OK) {
            if (status >= 200 && status <= 299) {
                LOG_INFO("CurlManager",
                         QStringLiteral("Request succeeded [%1] for URL: %2").arg(status).arg(urlText));
                curl_easy_cleanup(curl);
                // Hand the body over without keeping a reference, so the receiver never has to copy it.
                const QByteArray body = std::exchange(response, QByteArray());
                QMetaObject::invokeMethod(this, "requestFinished", Qt::QueuedConnection, Q_ARG(QUrl, url),
                                          Q_ARG(QByteArray, body));
                break;
            }
            LOG_WARN("CurlManager",
                     QStringLiteral("Request completed but got HTTP %1 for URL: %2").arg(status).arg(urlText));
            curl_easy_cleanup(curl);
            response.clear();
        } else {
            QString failure = QString::fromUtf8(curl_easy_strerror(lastResult));
            if (errorBuffer[0] != '\0')
                failure += QStringLiteral(" | ") + QString::fromUtf8(errorBuffer);
            LOG_ERROR("CurlManager", QStringLiteral("Attempt #%1 failed for %2 | CURLcode=%3 (%4)")
                                         .arg(attempt)
                                         .arg(urlText)
                                         .arg(int(lastResult))
                                         .arg(failure));

            if (lastResult == CURLE_HTTP2 && !useHttp11) {
                LOG_WARN("CurlManager", "HTTP/2 error, retrying with HTTP/1.1...");
                useHttp11 = true;
            }

            if (cancelFlag->load()) {
                LOG_INFO("CurlManager", QStringLiteral("Request cancelled mid-transfer for URL: ") + urlText);
                curl_easy_cleanup(curl);
                QMetaObject::invokeMethod(this, "requestFailed", Qt::QueuedConnection, Q_ARG(QUrl, url),
                                          Q_ARG(QString, kCancelledText));
                break;
            }
            curl_easy_cleanup(curl);
        }

        if (attempt < kMaxAttempts) {
            LOG_INFO("CurlManager", QStringLiteral("Retrying in %1s...").arg(attempt));
            pauseBeforeRetry(attempt);
            ++attempt;
            continue;
        }

        if (lastResult == CURLE_ABORTED_BY_CALLBACK) {
            QMetaObject::invokeMethod(this, "requestFailed", Qt::QueuedConnection, Q_ARG(QUrl, url),
                                      Q_ARG(QString, kCancelledText));
        } else {
            const QString description = QString::fromUtf8(curl_easy_strerror(lastResult));
            LOG_ERROR("CurlManager", QStringLiteral("Final failure for %1. Error: %2").arg(urlText, description));
            QMetaObject::invokeMethod(this, "requestFailed", Qt::QueuedConnection, Q_ARG(QUrl, url),
                                      Q_ARG(QString, description));
        }
        break;
    }

    finishRun(url);
}

void CurlManager::finishRun(const QUrl &url)
{
    std::lock_guard<std::mutex> locker(m_requestsMutex);
    m_activeRequests.remove(url);
}

size_t memory_write_callback(void *data, size_t size, size_t nmemb, void *userdata)
{
    if (!userdata) {
        LOG_ERROR("memory_write_callback", "Invalid userdata pointer.");
        return 0;
    }
    const size_t bytes = size * nmemb;
    static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data), int(bytes));
    return bytes;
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
    QMetaObject::invokeMethod(data->manager, "downloadProgress", Qt::QueuedConnection, Q_ARG(QUrl, *data->url),
                              Q_ARG(qint64, qint64(dlnow)), Q_ARG(qint64, qint64(dltotal)));
    return 0;
}
