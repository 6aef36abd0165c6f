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
    // Tests hand in a factory to exercise attempts whose easy handle cannot be created.
    CurlManager(QObject *parent, EasyHandleFactory easyHandleFactory);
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
    void configureHandle(CURL *curl, const QUrl &url, char *errorBuffer, QByteArray *response,
                         ProgressCallbackData *progressData, bool useHttp11) const;
    void finishRun(const QUrl &url);
    void pauseBeforeRetry(int seconds);
    void waitForWorkers();

    QHash<QUrl, std::shared_ptr<std::atomic_bool>> m_activeRequests;
    std::mutex m_requestsMutex;

    EasyHandleFactory m_easyHandleFactory;
    QByteArray m_extraCaPem;

    // Workers started and not yet ended, and the wake-up for pauses when the manager goes away.
    std::mutex m_workersMutex;
    std::condition_variable m_workersChanged;
    int m_runningWorkers = 0;
    bool m_shuttingDown = false;
};
