#pragma once

#include "curl_transfer.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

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

public slots:
    void sendRequest(const QUrl &url);
    void cancelAllRequests();

private:
    void performRequest(QUrl url, std::shared_ptr<std::atomic_bool> cancelFlag);
    void runAttempts(const QUrl &url, std::atomic_bool *cancelFlag, bool *resultQueued);
    void configureHandle(CURL *curl, const QUrl &url, char *errorBuffer, ResponseBody *response,
                         ProgressCallbackData *progressData, bool useHttp11) const;
    void useSystemProxy(CURL *curl, const QUrl &url, const QString &urlText) const;
    void queueFinished(const QUrl &url, const QByteArray &body, bool *resultQueued);
    void queueFailed(const QUrl &url, const QString &errorString, bool *resultQueued);
    void finishRun(const QUrl &url);
    void waitForWorkers();
    void workerEnded();

    QHash<QUrl, std::shared_ptr<std::atomic_bool>> m_activeRequests;
    std::mutex m_requestsMutex;

    TransferSetup m_setup;
    QByteArray m_extraCaPem;

    // Workers started and not yet ended.
    std::mutex m_workersMutex;
    std::condition_variable m_workersChanged;
    int m_runningWorkers = 0;
};
