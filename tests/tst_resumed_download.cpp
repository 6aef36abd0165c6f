// Downloads that go to disk as they arrive and continue where they stopped, against the local
// bootstrap service (nginx over HTTPS, its "cut" fault ending a file's connection early): the engine
// with its real transfer engine, the built program killed half-way, and a close during the download.
#include "curl_manager.h"
#include "install_manager.h"
#include "isolated_user.h"
#include "local_bootstrap_service.h"
#include "logger.h"
#include "partial_download.h"
#include "win_manager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <csignal>
#include <unistd.h>

namespace {

const QString kPackageName = QStringLiteral("korvane-runtime.zip");
const QString kInstaller = QStringLiteral(KORVANE_INSTALLER_PATH);
const int kInstallTimeoutMs = 60000;

QString md5Of(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// "<status> <bytes> <range or ->" of each request for the package since `from`.
QStringList packageRequests(const LocalBootstrapService &service, int from)
{
    QStringList answers;
    for (const QString &line : service.requests().mid(from)) {
        if (line.contains(QStringLiteral(" /files/") + kPackageName + QLatin1Char(' ')))
            answers << line.section(QLatin1Char(' '), 3);
    }
    return answers;
}

} // namespace

class ResumedDownloadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void resumeTable_data();
    void resumeTable();
    void killedInstallerResumesInTheNextRun();
    void closeDuringTheDownloadKeepsThePartialFile();
    void failedWriteEndsTheDownload();

private:
    // An engine of this process with its real transfer engine, pointed at the local service; its cache
    // emptied unless the case continues what an earlier engine left.
    std::unique_ptr<InstallManager> engineFor(const QString &folder, bool emptyCache = true);
    QString servedPackage() const { return m_service.stateFolder() + "/www/files/" + kPackageName; }
    // The validator nginx gives the package now: its ETag.
    QByteArray packageEtag() const;

    LocalBootstrapService m_service;
    QTemporaryDir m_tmp;
    QByteArray m_package;
    qint64 m_cut = 0; // 60 % of the package
};

void ResumedDownloadTest::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    useUserFoldersBelow(m_tmp);
    QVERIFY(!Logger::instance(true).isDisabled());
    QFile package(servedPackage());
    QVERIFY(package.open(QIODevice::ReadOnly));
    m_package = package.readAll();
    m_cut = m_package.size() * 6 / 10;
}

void ResumedDownloadTest::init()
{
    QVERIFY2(m_service.fault("none"), qPrintable(m_service.error()));
}

std::unique_ptr<InstallManager> ResumedDownloadTest::engineFor(const QString &folder, bool emptyCache)
{
    const QMap<QString, QString> environment = m_service.environment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        qputenv(qPrintable(it.key()), it.value().toUtf8());
    auto engine = std::make_unique<InstallManager>(nullptr, std::make_shared<WinManager>());
    engine->setInstallPath(folder);
    if (emptyCache) {
        QDir(engine->cachePath()).removeRecursively();
        QDir().mkpath(engine->cachePath());
    }
    return engine;
}

QByteArray ResumedDownloadTest::packageEtag() const
{
    const QFileInfo info(servedPackage());
    return '"' + QByteArray::number(info.lastModified().toSecsSinceEpoch(), 16) + '-'
           + QByteArray::number(info.size(), 16) + '"';
}

void ResumedDownloadTest::resumeTable_data()
{
    QTest::addColumn<QString>("fault");        // the cut fault's arguments after the file, or empty
    QTest::addColumn<QString>("partFile");     // what the cache holds at the start: "", "head", "wrong"
    QTest::addColumn<QString>("validator");    // beside it: "", "current", "old", "other file" or "oversized"
    QTest::addColumn<QStringList>("requests"); // the package's requests: status, bytes ("*": any), range asked
    QTest::addColumn<bool>("digestFails");     // the finished file fails its digest (and a retry follows)

    // $cut is 60 % of the package, $size its size, $rest what follows the cut.
    QTest::newRow("cut at 60 % then resumed")
        << "$cut 1" << "" << "" << QStringList{"200 $cut -", "206 $rest bytes=$cut-"} << false;
    QTest::newRow("file changed since the partial file began")
        << "" << "head" << "old" << QStringList{"200 $size bytes=$cut-"} << false;
    QTest::newRow("server ignores ranges")
        << "$cut 1 ignore-ranges" << "" << "" << QStringList{"200 $cut -", "200 $size bytes=$cut-"} << false;
    QTest::newRow("partial file without a validator") << "" << "head" << "" << QStringList{"200 $size -"} << false;
    // Downloaded once more from its first byte in the same run, before anything fails.
    QTest::newRow("resumed file with a wrong digest")
        << "" << "wrong" << "current" << QStringList{"206 $rest bytes=$cut-", "200 $size -"} << false;
    QTest::newRow("range of the wrong bytes")
        << "$size 1 wrong-rest" << "head" << "current" << QStringList{"206 $rest bytes=$cut-", "200 $size -"} << false;
    // The range of another version is not appended: the file starts over at once.
    QTest::newRow("server ignores If-Range")
        << "$size 1 ignore-if-range" << "wrong" << "old" << QStringList{"206 * bytes=$cut-", "200 $size -"} << false;
    QTest::newRow("partial file begun for another file")
        << "" << "head" << "other file" << QStringList{"200 $size -"} << false;
    QTest::newRow("validator file too large to be one") << "" << "head" << "oversized" << QStringList{"200 $size -"} << false;
}

// The package's download as the access log shows it, verified and installed in the end, with the
// progress figures of a range counting the bytes already on disk.
void ResumedDownloadTest::resumeTable()
{
    QFETCH(QString, fault);
    QFETCH(QString, partFile);
    QFETCH(QString, validator);
    QFETCH(QStringList, requests);
    QFETCH(bool, digestFails);
    const qint64 size = m_package.size();
    requests.replaceInStrings("$cut", QString::number(m_cut))
        .replaceInStrings("$size", QString::number(size))
        .replaceInStrings("$rest", QString::number(size - m_cut));

    const QString folder = m_tmp.filePath(QStringLiteral("table/") + QTest::currentDataTag());
    const std::unique_ptr<InstallManager> installer = engineFor(folder);
    InstallManager &engine = *installer;
    const QString cached = engine.cachePath() + "/" + kPackageName;
    if (!partFile.isEmpty())
        QVERIFY(writeFile(PartialDownload::partPath(cached),
                          partFile == "head" ? m_package.left(int(m_cut)) : QByteArray(int(m_cut), 'x')));
    // The validator, and the digest and size of the file the partial file was begun for.
    const QByteArray identity = md5Of(m_package).toLatin1() + '\n' + QByteArray::number(size) + '\n';
    if (validator == "current" || validator == "oversized")
        QVERIFY(writeFile(PartialDownload::validatorPath(cached),
                          packageEtag() + '\n' + identity + (validator == "oversized" ? QByteArray(1024, ' ') : QByteArray())));
    else if (validator == "old")
        QVERIFY(writeFile(PartialDownload::validatorPath(cached), "\"5f000000-1\"\n" + identity));
    else if (validator == "other file")
        QVERIFY(writeFile(PartialDownload::validatorPath(cached),
                          packageEtag() + '\n' + md5Of("another file").toLatin1() + "\n12\n"));
    if (!fault.isEmpty())
        QVERIFY2(m_service.fault("cut", "package", fault.replace("$cut", QString::number(m_cut)).replace("$size", QString::number(size)).split(' ')),
                 qPrintable(m_service.error()));

    QSignalSpy failed(&engine, &InstallManager::downloadFailed);
    QSignalSpy complete(&engine, &InstallManager::installComplete);
    QList<QPair<qint64, qint64>> figures;
    connect(engine.findChild<CurlManager *>(), &CurlManager::downloadProgress, this,
            [&figures](const QUrl &url, qint64 downloaded, qint64 total) {
                if (url.path().endsWith(kPackageName))
                    figures << qMakePair(downloaded, total);
            });
    const int requestsBefore = m_service.requests().size();
    engine.startInstall(false);

    if (digestFails) {
        QTRY_VERIFY_WITH_TIMEOUT(failed.count() == 1, kInstallTimeoutMs);
        // Deleted whole: the next attempt starts from zero.
        QVERIFY(!QFileInfo::exists(PartialDownload::partPath(cached)));
        QVERIFY(!QFileInfo::exists(PartialDownload::validatorPath(cached)));
        QVERIFY(!QFileInfo::exists(cached));
        engine.retryFailedTasks();
    }
    QTRY_VERIFY_WITH_TIMEOUT(complete.count() == 1 || failed.count() > int(digestFails), kInstallTimeoutMs);
    QCOMPARE(failed.count(), int(digestFails));
    QCOMPARE(complete.count(), 1);
    const QStringList made = packageRequests(m_service, requestsBefore);
    QCOMPARE(made.size(), requests.size());
    for (int i = 0; i < made.size(); ++i)
        QVERIFY2(requests.at(i).section(' ', 1, 1) == "*" ? made.at(i).section(' ', 0, 0) == requests.at(i).section(' ', 0, 0)
                                                                 && made.at(i).section(' ', 2) == requests.at(i).section(' ', 2)
                                                           : made.at(i) == requests.at(i),
                 qPrintable(made.join(", ")));
    QVERIFY(QFileInfo(folder + "/bootstrap/bin/java.exe").isFile());
    // Finalisation removed the cache with every partial file.
    QVERIFY(!QFileInfo::exists(engine.cachePath()));

    // Figures are those of the whole file: a range's start from the bytes on disk, never below.
    QVERIFY(!figures.isEmpty());
    for (const auto &figure : qAsConst(figures))
        QVERIFY2(figure.second == 0 || figure.second == size, qPrintable(QString::number(figure.second)));
    // A range goes on from where the file stood: the received count never goes back.
    if (requests.last().startsWith("206")) {
        for (int i = 1; i < figures.size(); ++i)
            QVERIFY2(figures.at(i).first >= figures.at(i - 1).first,
                     qPrintable(QStringLiteral("%1 after %2").arg(figures.at(i).first).arg(figures.at(i - 1).first)));
    }
}

// The installer killed during the download leaves its partial file and validator; the next run
// asks only for the rest.
void ResumedDownloadTest::killedInstallerResumesInTheNextRun()
{
    IsolatedUser user;
    // Every attempt ends after 1000 bytes, so the first run never finishes the package.
    QVERIFY(m_service.fault("cut", "package", {"1000", "5"}));
    const QString cached = user.tmp() + "/.korvane-installer/cache/" + kPackageName;
    QMap<QString, QString> environment = m_service.environment();
    std::unique_ptr<QProcess> first = user.start(kInstaller, {"/quiet"}, environment);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(PartialDownload::partPath(cached)).size() >= 1000
                                 && QFileInfo::exists(PartialDownload::validatorPath(cached)),
                             kInstallTimeoutMs);
    ::kill(pid_t(first->processId()), SIGKILL);
    QVERIFY(first->waitForFinished(10000));
    const qint64 onDisk = QFileInfo(PartialDownload::partPath(cached)).size();
    QVERIFY(onDisk >= 1000);

    QVERIFY(m_service.fault("none"));
    const int requestsBefore = m_service.requests().size();
    std::unique_ptr<QProcess> second = user.start(kInstaller, {"/quiet"}, environment);
    QVERIFY(second->waitForFinished(kInstallTimeoutMs));
    QVERIFY2(second->exitCode() == 0, qPrintable(QString::fromLocal8Bit(second->readAllStandardError())));
    QCOMPARE(packageRequests(m_service, requestsBefore),
             QStringList{QStringLiteral("206 %1 bytes=%2-").arg(m_package.size() - onDisk).arg(onDisk)});
    QVERIFY(user.log().contains("[INFO ] [CurlManager] Resuming https://" + m_service.address() + "/files/"
                                + kPackageName + " from byte " + QString::number(onDisk)));
    QVERIFY(QFileInfo(user.data() + "/Zentrova/Korvane/bootstrap/bin/java.exe").isFile());
}

// A close during the download stops it at once, keeps what arrived, and the next start continues.
void ResumedDownloadTest::closeDuringTheDownloadKeepsThePartialFile()
{
    const QString folder = m_tmp.filePath("closed/Korvane");
    QString cached;
    {
        const std::unique_ptr<InstallManager> installer = engineFor(folder);
        InstallManager &engine = *installer;
        cached = engine.cachePath() + "/" + kPackageName;
        QVERIFY(m_service.fault("cut", "package", {QString::number(m_cut), "5"}));
        QSignalSpy failed(&engine, &InstallManager::downloadFailed);
        engine.startInstall(false);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(PartialDownload::partPath(cached)).size() >= m_cut, kInstallTimeoutMs);
        QVERIFY(!engine.canSafelyClose());

        engine.prepareToClose();
        // Nothing is being put in place: safe at once, and the stopped transfers bring no error page.
        QVERIFY(engine.canSafelyClose());
        QTest::qWait(200);
        QCOMPARE(failed.count(), 0);
    } // the window closed: the program ends, its transfers stopped
    QVERIFY(QFileInfo(PartialDownload::partPath(cached)).size() >= m_cut);
    QVERIFY(QFileInfo::exists(PartialDownload::validatorPath(cached)));
    const qint64 onDisk = QFileInfo(PartialDownload::partPath(cached)).size();

    QVERIFY(m_service.fault("none"));
    const int requestsBefore = m_service.requests().size();
    const std::unique_ptr<InstallManager> again = engineFor(folder, false);
    QSignalSpy complete(again.get(), &InstallManager::installComplete);
    again->startInstall(false);
    QTRY_VERIFY_WITH_TIMEOUT(complete.count() == 1, kInstallTimeoutMs);
    QCOMPARE(packageRequests(m_service, requestsBefore),
             QStringList{QStringLiteral("206 %1 bytes=%2-").arg(m_package.size() - onDisk).arg(onDisk)});
}

// A file that cannot be written fails the download with the system's reason, without more attempts.
void ResumedDownloadTest::failedWriteEndsTheDownload()
{
    CurlManager manager;
    QSignalSpy failed(&manager, &CurlManager::requestFailed);
    QSignalSpy done(&manager, &CurlManager::fileDownloaded);
    // A folder holding "%1" must stay as it is in the message, not take the place of the reason.
    const QString target = m_tmp.filePath("full %1 disk/" + kPackageName);
    QVERIFY(QDir().mkpath(QFileInfo(target).path()));
    const QUrl link("https://" + m_service.address() + "/files/" + kPackageName);
    const int requestsBefore = m_service.requests().size();

    // A disk that fills up: no file of this process may grow beyond 64 KiB more than the log has now.
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    const auto restore = [&] {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    };
    auto restoreOnFailure = qScopeGuard(restore);
    rlimit small = previous;
    small.rlim_cur = QFileInfo(Logger::currentLogPath()).size() + 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    manager.downloadToFile(link, target);
    QTRY_VERIFY_WITH_TIMEOUT(failed.count() == 1, kInstallTimeoutMs);
    restoreOnFailure.dismiss();
    restore();

    QCOMPARE(done.count(), 0);
    const QString reason = failed.first().at(1).toString();
    QVERIFY2(reason == "Could not write " + PartialDownload::partPath(target) + ": File too large", qPrintable(reason));
    QCOMPARE(packageRequests(m_service, requestsBefore).size(), 1);
}

QTEST_GUILESS_MAIN(ResumedDownloadTest)
#include "tst_resumed_download.moc"
