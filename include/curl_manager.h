#pragma once

#include "curl_transfer.h"
#include "partial_download.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// The installer's HTTPS client: one GET per URL on a worker of the global thread pool, with
// results delivered on the owner's thread as signals.
class CurlManager : public QObject
{
    Q_OBJECT
public:
    explicit CurlManager(QObject *parent = nullptr);
    // Tests hand in their own setup, e.g. a handle factory that fails or a small body limit.
    CurlManager(QObject *parent, TransferSetup setup);
    ~CurlManager() override;

signals:
    void requestFinished(const QUrl &originalUrl, const QByteArray &response);
    void requestFailed(const QUrl &originalUrl, const QString &errorString);
    void downloadProgress(const QUrl &originalUrl, qint64 downloaded, qint64 total);
    // A download of downloadToFile ended with a 2xx answer: the whole file is in "<filePath>.part",
    // and md5 (lower-case hexadecimal) is the digest of those bytes.
    void fileDownloaded(const QUrl &originalUrl, const QString &md5);

public slots:
    void sendRequest(const QUrl &url);
    // Like sendRequest, but the body goes to "<filePath>.part" as it arrives, continuing what an
    // earlier attempt or run left there (see PartialDownload); the result is fileDownloaded or
    // requestFailed. A file that cannot be written fails the request at once, without more attempts.
    // The expected digest and size tie the partial file to the file it is for; a file that was
    // resumed and misses the digest is downloaded once more from its first byte.
    void downloadToFile(const QUrl &url, const QString &filePath, const ExpectedFile &expected = {});
    void cancelAllRequests();

private slots:
    void deliverQueuedProgress();

private:
    friend void queueProgress(const ProgressCallbackData &data, qint64 downloaded, qint64 total);

    // A figure a worker has queued for downloadProgress, with the throttle's mark to clear once emitted.
    struct QueuedProgress
    {
        QUrl url;
        qint64 downloaded = 0;
        qint64 total = 0;
        std::shared_ptr<std::atomic_bool> deliveryMark;
    };

    void startWorker(const QUrl &url, const QString &filePath, const ExpectedFile &expected);
    void performRequest(QUrl url, QString filePath, ExpectedFile expected, std::shared_ptr<std::atomic_bool> cancelFlag);
    void runAttempts(const QUrl &url, PartialDownload *file, std::atomic_bool *cancelFlag, bool *resultQueued);
    void configureHandle(CURL *curl, const QUrl &url, char *errorBuffer, ResponseBody *response,
                         ProgressCallbackData *progressData, bool useHttp11) const;
    curl_slist *writeToFile(CURL *curl, PartialDownload *file, const QString &urlText) const;
    void useSystemProxy(CURL *curl, const QUrl &url, const QString &urlText) const;
    void queueFinished(const QUrl &url, const QByteArray &body, bool *resultQueued);
    void queueFileDownloaded(const QUrl &url, const QString &md5, bool *resultQueued);
    void queueFailed(const QUrl &url, const QString &errorString, bool *resultQueued);
    void finishRun(const QUrl &url);
    void waitForWorkers();
    void workerEnded();

    QHash<QUrl, std::shared_ptr<std::atomic_bool>> m_activeRequests;
    std::mutex m_requestsMutex;

    // Figures queued by the workers and not yet delivered. They pass through this lock rather than
    // inside Qt's queued call, so that the hand-over between threads is one ThreadSanitizer can see.
    std::mutex m_progressMutex;
    std::vector<QueuedProgress> m_queuedProgress;

    TransferSetup m_setup;
    QByteArray m_extraCaPem;

    // Workers started and not yet ended.
    std::mutex m_workersMutex;
    std::condition_variable m_workersChanged;
    int m_runningWorkers = 0;
};
