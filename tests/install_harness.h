#pragma once

// Drives one InstallManager the way the transfer engine does: requests are recorded instead of
// sent, and answers, progress and failures arrive through the signals of the engine's own
// CurlManager. Free space and elevation are fakes; everything else (files, records) is real.
#include "curl_manager.h"
#include "install_manager.h"
#include "isolated_user.h"
#include "logger.h"
#include "partial_download.h"
#include "win_manager.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUrlQuery>

#include <functional>
#include <memory>

class RefusingElevation final : public platform::Elevation
{
public:
    bool isElevated() override { return false; }
    platform::ElevatedStart startElevated(const std::wstring &, const std::wstring &, int) override
    {
        return {false, platform::kErrorCancelled, 0};
    }
};

inline QString md5Of(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

inline QByteArray metadataAnswer(const QString &link, const QString &md5, qint64 size)
{
    return QJsonDocument(QJsonObject{{"download_link", link}, {"md5", md5}, {"size", double(size)}}).toJson();
}

inline const QString kCdn = QStringLiteral("https://cdn.test/files/");

class EngineHarness
{
public:
    static constexpr qint64 kPlentyOfSpace = qint64(100) * 1024 * 1024 * 1024;

    // configure changes the services further (a fake signature verifier, say) before the engine is made.
    explicit EngineHarness(const QString &installPath, qint64 freeBytes = kPlentyOfSpace,
                           const std::function<void(EngineServices &)> &configure = {})
        : freeBytes(freeBytes)
    {
        EngineServices services = EngineServices::system();
        services.sendRequest = [this](const QUrl &url) { sent << url; history << url; };
        services.downloadFile = [this](const QUrl &url, const QString &) { sent << url; history << url; };
        services.availableBytes = [this](const QString &) { return this->freeBytes; };
        services.elevation = std::make_shared<RefusingElevation>();
        if (configure)
            configure(services);
        winManager = std::make_shared<WinManager>();
        engine = std::make_unique<InstallManager>(nullptr, winManager, services);
        engine->setInstallPath(installPath);
        curl = engine->findChild<CurlManager *>();
    }

    // The metadata request of a type, as the engine sent it at the start.
    QUrl metadataUrl(const QString &type) const
    {
        for (const QUrl &url : history) {
            const QUrlQuery query(url);
            if (query.queryItemValue("package_type") == "zip" ? type == "package"
                                                               : query.queryItemValue("exec_type") == type)
                return url;
        }
        return {};
    }

    void answer(const QUrl &url, const QByteArray &body) { emit curl->requestFinished(url, body); }
    // A file download that ended: its body on disk beside the cache path, its digest as formed on the way.
    void deliver(const QUrl &link, const QByteArray &content)
    {
        QFile part(PartialDownload::partPath(cacheFile(link.fileName())));
        if (part.open(QIODevice::WriteOnly | QIODevice::Truncate))
            part.write(content);
        part.close();
        emit curl->fileDownloaded(link, md5Of(content));
    }
    void fail(const QUrl &url, const QString &error) { emit curl->requestFailed(url, error); }
    void progress(const QUrl &url, qint64 downloaded, qint64 total) { emit curl->downloadProgress(url, downloaded, total); }

    // Answers the type's metadata request with a file at kCdn + name.
    QUrl describe(const QString &type, const QString &name, const QByteArray &content, qint64 size = -2)
    {
        const QUrl link(kCdn + name);
        answer(metadataUrl(type), metadataAnswer(link.toString(), md5Of(content), size == -2 ? content.size() : size));
        return link;
    }

    QString cacheFile(const QString &name) const { return engine->cachePath() + "/" + name; }

    QList<QUrl> sent;    // requests since the test last cleared it
    QList<QUrl> history; // every request
    qint64 freeBytes;
    std::shared_ptr<WinManager> winManager;
    std::unique_ptr<InstallManager> engine;
    CurlManager *curl = nullptr;
};
