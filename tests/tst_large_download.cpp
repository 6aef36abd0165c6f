// A file of more than 2 GiB, served sparse by the local bootstrap service as the launcher, downloads
// to disk as it arrives and installs; its size, outside the 32-bit range, reads as 0 for the progress.
#include "install_manager.h"
#include "isolated_user.h"
#include "local_bootstrap_service.h"
#include "logger.h"
#include "win_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const qint64 kLargeSize = (qint64(2) << 30) + (qint64(100) << 20); // 2 GiB and 100 MiB
// Hashing, sending, receiving and copying 2 GiB take minutes on a busy machine.
const int kInstallTimeoutMs = 1500000;
} // namespace

class LargeDownloadTest : public QObject
{
    Q_OBJECT

private slots:
    void fileBeyondTwoGiBInstalls();
};

void LargeDownloadTest::fileBeyondTwoGiBInstalls()
{
    QTemporaryDir tmp;
    useUserFoldersBelow(tmp);
    // Sparse: a hole the size of the file, with a few bytes at its start and its end.
    const QString runner = tmp.filePath("large-runner.exe");
    QFile file(runner);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write("#!/bin/sh\n") > 0);
    QVERIFY(file.resize(kLargeSize - 4));
    QVERIFY(file.seek(kLargeSize - 4));
    QVERIFY(file.write("end\n") == 4);
    file.close();

    LocalBootstrapService service;
    QVERIFY2(service.start(LocalBootstrapService::Files::Small, runner), qPrintable(service.error()));
    const QMap<QString, QString> environment = service.environment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        qputenv(qPrintable(it.key()), it.value().toUtf8());
    QVERIFY(!Logger::instance(true).isDisabled());

    const QString folder = tmp.filePath("Korvane");
    InstallManager engine(nullptr, std::make_shared<WinManager>());
    engine.setInstallPath(folder);
    QSignalSpy complete(&engine, &InstallManager::installComplete);
    QSignalSpy failed(&engine, &InstallManager::downloadFailed);
    engine.startInstall(false);
    QTRY_VERIFY_WITH_TIMEOUT(complete.count() == 1 || failed.count() > 0, kInstallTimeoutMs);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(QFileInfo(folder + "/Korvane.exe").size(), kLargeSize);
    QFile installed(folder + "/Korvane.exe");
    QVERIFY(installed.open(QIODevice::ReadOnly));
    QCOMPARE(installed.read(10), QByteArray("#!/bin/sh\n"));
    QVERIFY(installed.seek(kLargeSize - 4));
    QCOMPARE(installed.read(4), QByteArray("end\n"));
    QCOMPARE(engine.installProgress(), 100);
}

QTEST_GUILESS_MAIN(LargeDownloadTest)
#include "tst_large_download.moc"
