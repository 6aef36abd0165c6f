#pragma once

#include "platform/system_proxy.h"
#include "progress_throttle.h"
#include "retry_pause.h"

#include <curl/curl.h>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class CurlManager;
class PartialDownload;

// Pieces of one transfer that the worker hands to libcurl, visible so that tests can drive
// the callbacks and replace the handle factory.

// Creates the easy handle of one attempt; nullptr means no handle could be made.
using EasyHandleFactory = std::function<CURL *()>;

// Largest response body held in memory (sendRequest; files go to disk with downloadToFile): 2 GiB
// less 1 MiB, just below what a byte array can hold. A longer body makes each attempt fail with
// libcurl's write error instead of exhausting the array.
inline constexpr qint64 kMaxResponseBytes = (qint64(2) << 30) - (qint64(1) << 20);

// The TLS options (CURLOPT_SSL_OPTIONS) of every attempt. On Windows, with libcurl's Schannel back
// end, a certificate whose revocation cannot be checked (an intercepting company proxy, revocation
// servers out of reach) no longer fails the connection; one known to be revoked still does.
#ifdef _WIN32
inline constexpr long kTlsOptions = CURLSSLOPT_REVOKE_BEST_EFFORT;
#else
inline constexpr long kTlsOptions = 0;
#endif

// How certificate revocation is checked with these TLS options, for the log.
QString revocationModeText(long tlsOptions);

// What a CurlManager is built with. The defaults are the program's own; tests replace parts.
struct TransferSetup
{
    EasyHandleFactory makeEasyHandle = [] { return curl_easy_init(); };
    qint64 maxResponseBytes = kMaxResponseBytes;
    // Asked before every attempt which proxy the system's settings name for the URL.
    std::shared_ptr<platform::SystemProxy> systemProxy = platform::createSystemProxy();
    // The pause between attempts; null gives each manager a pause of its own on the steady clock.
    std::shared_ptr<RetryPause> retryPause;
    long tlsOptions = kTlsOptions;
};

// The body of one attempt as memory_write_callback fills it.
struct ResponseBody
{
    QByteArray bytes;
    qint64 limit = kMaxResponseBytes;
    // Asked for the announced length before the first bytes are stored, so that the body is
    // allocated once instead of grown; null when there is no handle to ask.
    CURL *handle = nullptr;
    bool lengthChecked = false;

    void startAttempt(CURL *attemptHandle)
    {
        bytes.clear();
        handle = attemptHandle;
        lengthChecked = false;
    }
};

struct ProgressCallbackData
{
    CurlManager *manager = nullptr;
    const QUrl *url = nullptr;
    std::atomic_bool *cancelFlag = nullptr;
    // The worker's choice of figures to queue; null queues every figure.
    ProgressThrottle *throttle = nullptr;
    // A download to a file: its figures count the bytes already on disk before a range. Null otherwise.
    const PartialDownload *file = nullptr;
};

// Queues one downloadProgress on the manager. A throttle's delivery mark is cleared once the signal
// has been emitted on the manager's thread.
void queueProgress(const ProgressCallbackData &data, qint64 downloaded, qint64 total);

// libcurl write callback: appends the data to the ResponseBody behind userdata, and refuses
// (returns 0) data that would take the body past its limit.
size_t memory_write_callback(void *data, size_t size, size_t nmemb, void *userdata);

// libcurl write and header callbacks of a download to a file: userdata is the PartialDownload.
size_t file_write_callback(void *data, size_t size, size_t nmemb, void *userdata);
size_t header_callback(char *data, size_t size, size_t nitems, void *userdata);

// libcurl transfer-information callback: aborts when the request is cancelled (checked on every
// call), otherwise reports the figure if the throttle admits it.
int progress_callback(void *clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                      curl_off_t ulnow);

// Name of the environment variable that adds a PEM file of trusted CAs for development and tests.
inline constexpr const char *kExtraCaFileVariable = "KORVANE_EXTRA_CA_FILE";
