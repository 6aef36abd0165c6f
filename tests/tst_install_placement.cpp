// Placement and finalisation: the package unpacked on the pool, the executables copied after their
// timer, finalisation once, hostile archives refused, and an engine that goes away mid-unpacking.
#include "install_harness.h"
#include "zip_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

Q_DECLARE_METATYPE(QVector<ZipFixtureEntry>)

namespace {

QByteArray packageArchive(const QString &folder, const QVector<ZipFixtureEntry> &entries)
{
    const QString path = folder + "/made.zip";
    QFile::remove(path);
    if (!writeZip(path, entries))
        return {};
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

const QVector<ZipFixtureEntry> kRuntime = {{"bin/java.exe", "java"}, {"lib/modules", "modules"},
                                           {"legal/LICENSE", "license"}};

} // namespace

class InstallPlacementTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void wholeInstallation_data();
    void wholeInstallation();
    void lastTwoPlacementsEndTogether();
    void launcherAlreadyPresentIsReplaced();
    void targetThatCannotBeRemoved();
    void hostileArchives_data();
    void hostileArchives();
    void existingRuntimeFolder_data();
    void existingRuntimeFolder();
    void failedUnpackingIsRetried();
    void folderOfInterruptedUnpackingIsRemoved();
    void engineGoesAwayWhileUnpacking();
    void closeWaitsForTheRuntimeInPlace();
    void unpackingDoesNotWaitForTransferWorkers();

private:
    QStringList log() { return m_log.newMessages(); }
    std::unique_ptr<EngineHarness> started(bool fast = true);
    // Answers the package's metadata and download; returns its link.
    QUrl deliverPackage(EngineHarness &harness, const QByteArray &archive);
    QUrl deliverExecutable(EngineHarness &harness, const QString &type, const QByteArray &content);

    QTemporaryDir m_tmp;
    QString m_installPath;
    LogTail m_log;
};

void InstallPlacementTest::initTestCase()
{
    useUserFoldersBelow(m_tmp);
    QDir().mkpath(m_tmp.filePath("home/Desktop"));
    QVERIFY(!Logger::instance(true).isDisabled());
    m_log = LogTail(Logger::currentLogPath());
}

void InstallPlacementTest::init()
{
    static int round = 0;
    m_installPath = m_tmp.filePath(QStringLiteral("install %1/Korvane").arg(++round));
    QDir(m_tmp.filePath("tmpdir/.korvane-installer/cache")).removeRecursively();
    QDir(m_tmp.filePath("xdg_config_home")).removeRecursively();
    QFile::remove(m_tmp.filePath("home/Desktop/Korvane.lnk"));
}

std::unique_ptr<EngineHarness> InstallPlacementTest::started(bool fast)
{
    auto harness = std::make_unique<EngineHarness>(m_installPath);
    harness->engine->startInstall(fast);
    log();
    return harness;
}

QUrl InstallPlacementTest::deliverPackage(EngineHarness &harness, const QByteArray &archive)
{
    const QUrl link = harness.describe("package", "runtime.zip", archive);
    harness.deliver(link, archive);
    return link;
}

QUrl InstallPlacementTest::deliverExecutable(EngineHarness &harness, const QString &type, const QByteArray &content)
{
    const QUrl link = harness.describe(type, type + "-1.0.exe", content);
    harness.deliver(link, content);
    return link;
}

void InstallPlacementTest::wholeInstallation_data()
{
    QTest::addColumn<bool>("fast");
    QTest::newRow("quick install") << true;
    QTest::newRow("chosen folder") << false;
}

void InstallPlacementTest::wholeInstallation()
{
    QFETCH(bool, fast);
    auto harness = started(fast);
    InstallManager *engine = harness->engine.get();
    QStringList events;
    connect(engine, &InstallManager::installProgressChanged, engine,
            [&] { events << QString::number(engine->installProgress()); });
    connect(engine, &InstallManager::installComplete, engine, [&] { events << "installComplete"; });
    connect(engine, &InstallManager::installingChanged, engine, [&] { events << "installingChanged"; });
    connect(engine, &InstallManager::fastInstallComplete, engine, [&] { events << "fastInstallComplete"; });
    QSignalSpy firewallFailed(engine, &InstallManager::firewallRuleFailed);

    const QByteArray archive = packageArchive(m_tmp.path(), kRuntime);
    deliverExecutable(*harness, "runner", "#!/bin/sh\necho launcher\n");
    deliverExecutable(*harness, "updater", "#!/bin/sh\necho updater\n");
    deliverPackage(*harness, archive);
    QTRY_VERIFY(!engine->installing());

    // The figure never went back, and finalisation set 100 once more before its signals.
    const int complete = events.indexOf("installComplete");
    QVERIFY2(complete > 1, qPrintable(events.join(' ')));
    for (int i = 1; i < complete; ++i)
        QVERIFY2(events.at(i - 1).toInt() <= events.at(i).toInt(), qPrintable(events.join(' ')));
    const QStringList ending = fast ? QStringList{"100", "installComplete", "installingChanged", "fastInstallComplete"}
                                    : QStringList{"100", "installComplete", "installingChanged"};
    QCOMPARE(events.mid(complete - 1), ending);

    const QStringList lines = log();
    const int unzipped = lines.indexOf(QRegularExpression("^\\[INFO \\] \\[ZipHandler\\] Unzipped .*runtime.zip to "
                                                          + QRegularExpression::escape(m_installPath) + "/bootstrap$"));
    QVERIFY2(unzipped >= 0, qPrintable(lines.join('\n')));
    QCOMPARE(lines.contains("[INFO ] [InstallManager] Installation finished successfully."), fast);
    QCOMPARE(engine->installHint(), fast ? QStringLiteral("Лаунчер установлен!") : QStringLiteral("Осталось немного"));

    // The layout, runnable where files carry permission bits.
    QCOMPARE(readTextFile(m_installPath + "/bootstrap/bin/java.exe"), QStringLiteral("java"));
    QCOMPARE(readTextFile(m_installPath + "/bootstrap/legal/LICENSE"), QStringLiteral("license"));
    for (const QString name : {"/Korvane.exe", "/Updater.exe"}) {
        QVERIFY(QFileInfo(m_installPath + name).isExecutable());
        QVERIFY(QFileInfo(m_installPath + name).permissions() & QFileDevice::ExeOther);
    }
    QCOMPARE(readTextFile(m_installPath + "/Korvane.exe"), QStringLiteral("#!/bin/sh\necho launcher\n"));

    // Records, cache gone; the quick install adds the shortcut and asks for the rules (refused here).
    QVERIFY(harness->winManager->isAppRegisteredForUser());
    QVERIFY(harness->winManager->isInstallationRootRegistered());
    QVERIFY(harness->winManager->isKorvixUrlSchemeRegistered());
    QVERIFY(!QFileInfo::exists(engine->cachePath()));
    QCOMPARE(QFileInfo(m_tmp.filePath("home/Desktop/Korvane.lnk")).symLinkTarget(),
             fast ? m_installPath + "/Korvane.exe" : QString());
    QTRY_COMPARE(firewallFailed.count(), fast ? 1 : 0);

    // A failure after finalisation is still told, but the window's close rule stays as it was.
    const bool closable = engine->canSafelyClose();
    QSignalSpy failed(engine, &InstallManager::downloadFailed);
    harness->fail(QUrl("https://cdn.test/late.zip"), "late");
    QCOMPARE(failed.count(), 1);
    QCOMPARE(engine->canSafelyClose(), closable);
    QCOMPARE(engine->installProgress(), 100);
}

void InstallPlacementTest::lastTwoPlacementsEndTogether()
{
    auto harness = started();
    QSignalSpy complete(harness->engine.get(), &InstallManager::installComplete);
    QSignalSpy fastComplete(harness->engine.get(), &InstallManager::fastInstallComplete);
    const QByteArray archive = packageArchive(m_tmp.path(), kRuntime);
    deliverPackage(*harness, archive);
    QStringList seen;
    QTRY_VERIFY2((seen += log(), seen.filter("[ZipHandler] Unzipped").size() == 1), qPrintable(seen.join('\n')));
    QCoreApplication::processEvents();

    // Both copies wait for timers that run out together.
    QVERIFY(writeFile(harness->cacheFile("runner-1.0.exe"), "runner"));
    QVERIFY(writeFile(harness->cacheFile("updater-1.0.exe"), "updater"));
    harness->describe("runner", "runner-1.0.exe", "runner");
    harness->describe("updater", "updater-1.0.exe", "updater");
    QTRY_VERIFY(!harness->engine->installing());
    QTest::qWait(100);
    QCOMPARE(complete.count(), 1);
    QCOMPARE(fastComplete.count(), 1);
    QCOMPARE(log().filter("Installation finished successfully.").size(), 1);
}

void InstallPlacementTest::launcherAlreadyPresentIsReplaced()
{
    QVERIFY(writeFile(m_installPath + "/Korvane.exe", "an old launcher"));
    auto harness = started();
    const QUrl link = deliverExecutable(*harness, "runner", "the new launcher");
    QTRY_COMPARE(readTextFile(m_installPath + "/Korvane.exe"), QStringLiteral("the new launcher"));
    QVERIFY(log().contains("[INFO ] [InstallManager] Copied " + harness->cacheFile("runner-1.0.exe") + " to "
                           + m_installPath + "/Korvane.exe"));
    Q_UNUSED(link);
}

void InstallPlacementTest::targetThatCannotBeRemoved()
{
    // A folder in the way cannot be removed as a file.
    QVERIFY(writeFile(m_installPath + "/Updater.exe/inside", "x"));
    auto harness = started();
    QSignalSpy failed(harness->engine.get(), &InstallManager::downloadFailed);
    const QUrl link = deliverExecutable(*harness, "updater", "updater");
    QTRY_COMPARE(failed.count(), 1);
    QVERIFY(log().contains("[ERROR] [InstallManage] Task failed for URL " + link.toString()
                           + "-Failed to remove existing file at " + m_installPath + "/Updater.exe"));
    QVERIFY(harness->engine->canSafelyClose());
}

void InstallPlacementTest::hostileArchives_data()
{
    QTest::addColumn<QVector<ZipFixtureEntry>>("entries");
    QTest::addColumn<QString>("refusal"); // empty: not refused, but cannot be extracted

    const QString outside = m_tmp.filePath("outside");
    QTest::newRow("parent") << QVector<ZipFixtureEntry>{{"bin/java.exe", "java"}, {"../escaped", "x"}}
                            << "entry \"../escaped\" climbs out with \"..\"";
    QTest::newRow("absolute") << QVector<ZipFixtureEntry>{{"bin/java.exe", "java"}, {outside + "/escaped", "x"}}
                              << "entry \"" + outside + "/escaped\" is absolute or names a drive";
    QTest::newRow("backslash parent") << QVector<ZipFixtureEntry>{{"bin/java.exe", "java"}, {"..\\escaped", "x"}}
                                      << "entry \"..\\escaped\" climbs out with \"..\"";
    QTest::newRow("link out, then an entry through it")
        << QVector<ZipFixtureEntry>{{"bin/java.exe", "java"}, {"out", outside.toUtf8(), true}, {"out/escaped", "x"}}
        << "entry \"out\" is a link to an absolute path";
    QTest::newRow("relative link out, then an entry through it")
        << QVector<ZipFixtureEntry>{{"bin/java.exe", "java"}, {"bin/up", "../../..", true}, {"bin/up/escaped", "x"}}
        << "entry \"bin/up\" is a link that points out of the folder";
    QTest::newRow("corrupt archive") << QVector<ZipFixtureEntry>() << "its entries cannot be read";
}

void InstallPlacementTest::hostileArchives()
{
    QFETCH(QVector<ZipFixtureEntry>, entries);
    QFETCH(QString, refusal);

    QByteArray archive = entries.isEmpty() ? QByteArray("PK\x03\x04 this is no zip archive at all")
                                           : packageArchive(m_tmp.path(), entries);
    QVERIFY(!archive.isEmpty());
    QDir(m_tmp.filePath("outside")).removeRecursively();
    QDir().mkpath(m_tmp.filePath("outside"));
    const auto before = snapshotFolder(m_tmp.filePath("outside"));
    auto harness = started();
    QSignalSpy failed(harness->engine.get(), &InstallManager::downloadFailed);

    const QUrl link = deliverPackage(*harness, archive);
    QTRY_COMPARE(failed.count(), 1);
    const QString cached = harness->cacheFile("runtime.zip");
    const QString bootstrap = m_installPath + "/bootstrap";
    const QStringList lines = log();
    QVERIFY2(lines.contains("[ERROR] [ZipHandler] Refusing to unzip " + cached + ": " + refusal), qPrintable(lines.join('\n')));
    QVERIFY(lines.contains("[ERROR] [ZipHandler] Failed to unzip " + cached + " to " + bootstrap));
    QVERIFY(lines.contains("[ERROR] [InstallManage] Task failed for URL " + link.toString() + "-Failed to unpack "
                           + cached + " to " + bootstrap + ": " + refusal));

    // Nothing written outside, and no half-unpacked runtime left in the installation.
    QCOMPARE(snapshotFolder(m_tmp.filePath("outside")), before);
    QVERIFY(!QFileInfo::exists(m_installPath + "/escaped"));
    QVERIFY(!QFileInfo::exists(QFileInfo(m_installPath).path() + "/escaped"));
    QVERIFY(!QFileInfo::exists(bootstrap));
    QVERIFY(harness->engine->installing());
    QVERIFY(harness->engine->canSafelyClose());
}

void InstallPlacementTest::existingRuntimeFolder_data()
{
    QTest::addColumn<QString>("content"); // what the runtime folder holds before the installation
    QTest::addColumn<QString>("archive"); // refused, unreadable or good
    QTest::addColumn<QString>("reason");  // why unpacking fails; empty when it succeeds

    const QString bootstrap = m_tmp.filePath("install %1/Korvane/bootstrap");
    const QString climbs = "entry \"../evil.txt\" climbs out with \"..\"";
    const QString unreadable = "its entries cannot be read";
    for (const QString &content : {"user's file", "link to an outside folder", "link inside to an outside folder"}) {
        const QString link = content.startsWith("link inside") ? bootstrap + "/bin" : bootstrap;
        const QString throughLink = link + " is a link; nothing is unpacked through a link";
        QTest::newRow(qPrintable(content + ", refused archive")) << content << "refused" << climbs;
        QTest::newRow(qPrintable(content + ", unreadable archive")) << content << "unreadable" << unreadable;
        QTest::newRow(qPrintable(content + ", good archive"))
            << content << "good" << (content == "user's file" ? QString() : throughLink);
    }
}

// What stood in the runtime folder before is neither removed nor written through, whatever the
// package; the unpacking leaves nothing of its own behind when it fails.
void InstallPlacementTest::existingRuntimeFolder()
{
    QFETCH(QString, content);
    QFETCH(QString, archive);
    QFETCH(QString, reason);
    const int round = QFileInfo(m_installPath).path().section(' ', -1).toInt();
    reason.replace("%1", QString::number(round));

    const QString bootstrap = m_installPath + "/bootstrap";
    const QString outside = m_tmp.filePath(QStringLiteral("outside %1").arg(round));
    QVERIFY(writeFile(outside + "/keep.txt", "the user's"));
    if (content == "user's file") {
        QVERIFY(writeFile(bootstrap + "/notes.txt", "the user's"));
    } else if (content.startsWith("link inside")) {
        QVERIFY(QDir().mkpath(bootstrap));
        QVERIFY(QFile::link(outside, bootstrap + "/bin"));
    } else {
        QVERIFY(QDir().mkpath(m_installPath));
        QVERIFY(QFile::link(outside, bootstrap));
    }
    const auto outsideBefore = snapshotFolder(outside);

    const QByteArray package
        = archive == "unreadable" ? QByteArray("PK\x03\x04 this is no zip archive at all")
                                  : packageArchive(m_tmp.path(), archive == "refused"
                                                                     ? kRuntime + QVector<ZipFixtureEntry>{{"../evil.txt", "x"}}
                                                                     : kRuntime);
    auto harness = started();
    QSignalSpy failed(harness->engine.get(), &InstallManager::downloadFailed);
    deliverExecutable(*harness, "runner", "runner");
    deliverExecutable(*harness, "updater", "updater");
    deliverPackage(*harness, package);
    QTRY_VERIFY(failed.count() == 1 || !harness->engine->installing());
    const QStringList lines = log();

    if (reason.isEmpty()) {
        QVERIFY2(!harness->engine->installing(), qPrintable(lines.join('\n')));
        QCOMPARE(readTextFile(bootstrap + "/bin/java.exe"), QStringLiteral("java"));
    } else {
        QCOMPARE(failed.count(), 1);
        QVERIFY2(harness->engine->lastFailureReason().endsWith(": " + reason),
                 qPrintable(harness->engine->lastFailureReason()));
        QVERIFY(lines.contains("[ERROR] [ZipHandler] Refusing to unzip " + harness->cacheFile("runtime.zip") + ": " + reason));
        QVERIFY(!QFileInfo::exists(bootstrap + "/lib/modules"));
    }

    // The user's things are all there, and nothing new went through a link.
    QCOMPARE(snapshotFolder(outside), outsideBefore);
    if (content == "user's file")
        QCOMPARE(readTextFile(bootstrap + "/notes.txt"), QStringLiteral("the user's"));
    else
        QCOMPARE(QFileInfo(content.startsWith("link inside") ? bootstrap + "/bin" : bootstrap).symLinkTarget(), outside);
    QVERIFY(!QFileInfo::exists(QFileInfo(m_installPath).path() + "/evil.txt"));
    QVERIFY(!QFileInfo::exists(m_installPath + "/evil.txt"));

    // No folder of the unpacking is left beside the runtime folder; the lock file stays, for good.
    QStringList expected{"bootstrap"};
    if (QFileInfo(m_installPath + "/.bootstrap.lock").isFile())
        expected << ".bootstrap.lock";
    if (QFileInfo::exists(m_installPath + "/Korvane.exe"))
        expected << "Korvane.exe";
    if (QFileInfo::exists(m_installPath + "/Updater.exe"))
        expected << "Updater.exe";
    QStringList present = QDir(m_installPath).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);
    present.sort();
    expected.sort();
    QCOMPARE(present, expected);
}

void InstallPlacementTest::failedUnpackingIsRetried()
{
    // A file where the runtime folder belongs: the package cannot be unpacked.
    QVERIFY(writeFile(m_installPath + "/bootstrap", "in the way"));
    auto harness = started();
    QSignalSpy failed(harness->engine.get(), &InstallManager::downloadFailed);
    deliverExecutable(*harness, "runner", "runner");
    deliverExecutable(*harness, "updater", "updater");
    const QByteArray archive = packageArchive(m_tmp.path(), kRuntime);
    const QUrl link = deliverPackage(*harness, archive);
    QTRY_COMPARE(failed.count(), 1);
    QTest::qWait(100);
    QVERIFY(harness->engine->installing());
    QVERIFY(!harness->winManager->isAppRegisteredForUser());

    // The package passed its digest: the retry unpacks the verified copy, nothing is asked again.
    QVERIFY(QFile::remove(m_installPath + "/bootstrap"));
    harness->sent.clear();
    harness->engine->retryFailedTasks();
    QTRY_VERIFY(!harness->engine->installing());
    QVERIFY(!harness->sent.contains(link));
    QVERIFY(QFileInfo::exists(m_installPath + "/bootstrap/bin/java.exe"));
}

// A run killed while unpacking leaves its folder beside the runtime folder; the next unpacking takes
// it away, and nothing else of that look: not a link of such a name, nor a name the installer never gives.
void InstallPlacementTest::folderOfInterruptedUnpackingIsRemoved()
{
    const QString left = m_installPath + "/.unpacking-bootstrap-3f9a01c";
    QVERIFY(writeFile(left + "/lib/modules", "half"));
    const QString outside = m_tmp.filePath("outside of a stale link");
    QVERIFY(writeFile(outside + "/keep.txt", "the user's"));
    const QString link = m_installPath + "/.unpacking-bootstrap-77";
    QVERIFY(QFile::link(outside, link));
    const QString othersName = m_installPath + "/.unpacking-bootstrap-notes";
    QVERIFY(writeFile(othersName + "/keep.txt", "the user's"));

    auto harness = started();
    deliverExecutable(*harness, "runner", "runner");
    deliverExecutable(*harness, "updater", "updater");
    deliverPackage(*harness, packageArchive(m_tmp.path(), kRuntime));
    QTRY_VERIFY(!harness->engine->installing());

    const QStringList lines = log();
    QVERIFY2(lines.contains("[INFO ] [ZipHandler] Removed " + QDir::toNativeSeparators(left)
                            + ", left by an interrupted unpacking"),
             qPrintable(lines.join('\n')));
    QVERIFY(!QFileInfo::exists(left));
    QCOMPARE(QFileInfo(link).symLinkTarget(), outside);
    QCOMPARE(readTextFile(outside + "/keep.txt"), QStringLiteral("the user's"));
    QCOMPARE(readTextFile(othersName + "/keep.txt"), QStringLiteral("the user's"));
    QCOMPARE(readTextFile(m_installPath + "/bootstrap/bin/java.exe"), QStringLiteral("java"));
}

void InstallPlacementTest::engineGoesAwayWhileUnpacking()
{
    // A package big enough that its unpacking is still running when the engine is destroyed.
    QVector<ZipFixtureEntry> entries;
    for (int i = 0; i < 200; ++i)
        entries.append({QStringLiteral("lib/part%1").arg(i), QByteArray(64 * 1024, char('a' + i % 26))});
    const QByteArray archive = packageArchive(m_tmp.path(), entries);
    QVERIFY(writeFile(m_tmp.filePath("tmpdir/.korvane-installer/cache/runtime.zip"), archive));

    auto harness = started();
    harness->describe("package", "runtime.zip", archive);
    QVERIFY(log().contains("[INFO ] [InstallManager] File runtime.zip already in cache, skipping download."));
    harness.reset();

    // The engine let the runtime be put in place before it ended, saying so, and nothing of it ran
    // afterwards.
    QStringList lines = log();
    QVERIFY2(lines.filter("[ZipHandler] Unzipped").size() == 1, qPrintable(lines.join('\n')));
    QCoreApplication::processEvents();
    lines += log();
    QCOMPARE(lines.filter("[InstallManager]").size(), 1);
    QVERIFY(lines.filter("[InstallManager]").first().endsWith(
        "[INFO ] [InstallManager] Waiting for the runtime being put in place before ending"));
}

// A close while the runtime is being put in place waits for that step, then lets the window go, with
// nothing else started: no finalisation, no error page.
void InstallPlacementTest::closeWaitsForTheRuntimeInPlace()
{
    QVector<ZipFixtureEntry> entries;
    for (int i = 0; i < 200; ++i)
        entries.append({QStringLiteral("lib/part%1").arg(i), QByteArray(64 * 1024, char('a' + i % 26))});
    entries.append(ZipFixtureEntry{"bin/java.exe", "java"});
    const QByteArray archive = packageArchive(m_tmp.path(), entries);

    auto harness = started();
    InstallManager *engine = harness->engine.get();
    QSignalSpy failed(engine, &InstallManager::downloadFailed);
    const QUrl runner = harness->describe("runner", "runner.exe", "runner");
    deliverPackage(*harness, archive);
    QVERIFY(!engine->canSafelyClose());

    engine->prepareToClose();
    QVERIFY2(!engine->canSafelyClose(), "closed while the runtime was being unpacked");
    QVERIFY(log().contains("[INFO ] [InstallManager] Closing once the runtime is in place"));
    // The stopped download of the runner brings no error page while the close waits.
    harness->fail(runner, "Request was cancelled.");
    QVERIFY(!engine->canSafelyClose());
    QTRY_VERIFY(engine->canSafelyClose());
    QVERIFY(QFileInfo(m_installPath + "/bootstrap/bin/java.exe").isFile());
    QCOMPARE(failed.count(), 0);
    QVERIFY(engine->installing());
    QVERIFY(!harness->winManager->isAppRegisteredForUser());
}

// Transfer workers sleeping between attempts can hold every thread of the global pool (two on a
// two-core machine) for seconds; a package already in the cache is unpacked, and the installation
// finished, all the same.
void InstallPlacementTest::unpackingDoesNotWaitForTransferWorkers()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    QSemaphore pauseEnds;
    QSemaphore sleeping;
    const int threads = pool->maxThreadCount();
    for (int i = 0; i < threads; ++i) {
        QtConcurrent::run(pool, [&] {
            sleeping.release();
            pauseEnds.acquire();
        });
    }
    const auto wakeUp = qScopeGuard([&] {
        pauseEnds.release(threads);
        pool->waitForDone();
    });
    QVERIFY(sleeping.tryAcquire(threads, 5000));

    const QByteArray archive = packageArchive(m_tmp.path(), kRuntime);
    QVERIFY(writeFile(m_tmp.filePath("tmpdir/.korvane-installer/cache/runtime.zip"), archive));
    QVERIFY(writeFile(m_tmp.filePath("tmpdir/.korvane-installer/cache/runner-1.0.exe"), "runner"));
    QVERIFY(writeFile(m_tmp.filePath("tmpdir/.korvane-installer/cache/updater-1.0.exe"), "updater"));
    auto harness = started();
    harness->describe("package", "runtime.zip", archive);
    harness->describe("runner", "runner-1.0.exe", "runner");
    harness->describe("updater", "updater-1.0.exe", "updater");
    QTRY_VERIFY(!harness->engine->installing());
    QVERIFY(QFileInfo::exists(m_installPath + "/bootstrap/bin/java.exe"));
    QCOMPARE(pool->activeThreadCount(), threads);
}

QTEST_GUILESS_MAIN(InstallPlacementTest)
#include "tst_install_placement.moc"
