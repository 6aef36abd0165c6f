// The engine's tasks, progress, metadata protocol, cache and failure handling, driven through its
// slots and the signals of its transfer engine.
#include "install_harness.h"
#include "rules/bootstrap_service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

// Drives one install engine per test through its public slots and the harness's fake network, then
// compares the log lines, signals, sent requests and files that result. A typical test starts an
// installation, answers or fails the three metadata requests, and lets an accepted answer turn
// that task into a download, a cache hit or a failure. Delivered bytes are then checked and
// placed, and a retry shows which state each task was left in. The log is shared state read as a
// moving tail, so a test must empty it before the step whose lines it compares. Placement runs
// from the event loop, so its outcome is awaited rather than read at once.
class InstallEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before each test and before each row of a data-driven one, so rows cannot see each
    // other's folders or log lines.
    void init();

    // Qt Test runs these private slots in the order they are declared. A slot whose name ends in
    // _data is not a test of its own: it fills the table of rows for the slot of the same name
    // without the suffix.
    void startSendsThreeMetadataRequestsInOrder();
    void startWordAndFastInstallSignal();
    void serviceOverride_data();
    void serviceOverride();
    void folderRefusedBeforeAnyDownload_data();
    void folderRefusedBeforeAnyDownload();
    void diskSpaceBoundary_data();
    void diskSpaceBoundary();
    void progress_data();
    void progress();
    void progressSignalsOnlyOnChange();
    void failures_data();
    void failures();
    void retry_data();
    void retry();
    void secondStartIsRefused();
    void retryWithNothingFailedDoesNothing();
    void retriedStartShortOfSpaceLeavesTheWindowClosable();
    void rejectedAnswerIsRetriedWithTheSameUrl_data();
    void rejectedAnswerIsRetriedWithTheSameUrl();
    void answersSharingALink_data();
    void answersSharingALink();
    void cacheHitWithUpperCaseDigest();
    void staleCacheFileIsOverwritten();
    void wrongFreshDigestDeletesTheFile();
    void freshDownloadWithUpperCaseDigestIsAccepted();
    void hostileLinkNames_data();
    void hostileLinkNames();
    void twoLinksSharingACacheName();
    void lateAndForeignResultsChangeNothing();

    void retryAfterFailedUnpackUsesTheVerifiedCopy();

private:
    // Gives back an engine that has already sent its metadata requests, with the log emptied.
    // Tests that need to change the disk space, the path or the environment before the start build
    // the harness themselves.
    std::unique_ptr<EngineHarness> started(bool fast = true);
    // Reading consumes: each call returns the lines written since the call before it. Two calls in
    // a row therefore do not give the same list, and a bare call serves to throw old lines away.
    QStringList log() { return m_log.newMessages(); }
    // The task states, as a retry reports them in its log lines (and the requests it sends).
    QStringList retryReport(EngineHarness &harness);

    // Root of the files the tests write. QTemporaryDir deletes it when the test object is
    // destroyed, so separate tests need no cleanup of their installation folders.
    QTemporaryDir m_tmp;
    QString m_installPath;
    LogTail m_log;
};

void InstallEngineTest::initTestCase()
{
    useUserFoldersBelow(m_tmp);
    // A value inherited from the developer's shell would change the host of the metadata URLs and
    // break the exact comparisons.
    qunsetenv(rules::kBootstrapServiceVariable);
    // Most expectations are log lines, so a disabled logger would make the tests fail one by one
    // with misleading differences. This stops the run at the cause.
    QVERIFY(!Logger::instance(true).isDisabled());
    m_log = LogTail(Logger::currentLogPath());
}

void InstallEngineTest::init()
{
    // The counter survives from call to call and gives each run a new parent folder, such as
    // "install 1/Korvane" and then "install 2/Korvane". Neither level exists yet, which the
    // refused-folder tests use when they put a plain file where the parent should be.
    static int round = 0;
    m_installPath = m_tmp.filePath(QStringLiteral("install %1/Korvane").arg(++round));
    // Several tests use the same cache names, p.zip above all. A leftover file would turn an
    // expected download into a cache hit, or add a line about an MD5 mismatch.
    QDir(m_tmp.filePath("tmpdir/.korvane-installer/cache")).removeRecursively();
    log();
}

std::unique_ptr<EngineHarness> InstallEngineTest::started(bool fast)
{
    // The harness is built with its default disk space, so the start passes the space check. It is
    // held by pointer because the tests keep the same engine after this function returns.
    auto harness = std::make_unique<EngineHarness>(m_installPath);
    harness->engine->startInstall(fast);
    log();
    return harness;
}

// Retries and returns the log lines followed by one "sent <url>" line for each request that went
// out. It changes the engine: failed tasks are running again afterwards, so a test calls it as its
// last look at a state, not as a harmless query.
QStringList InstallEngineTest::retryReport(EngineHarness &harness)
{
    log();
    harness.sent.clear();
    harness.engine->retryFailedTasks();
    // The first line of a retry is not about a task and is cut off. When nothing has failed the
    // log holds a single line, so this report would come back empty; tests of that case read the
    // log directly.
    QStringList report = log().mid(1);
    for (const QUrl &url : qAsConst(harness.sent))
        report << "sent " + url.toString();
    return report;
}

void InstallEngineTest::startSendsThreeMetadataRequestsInOrder()
{
    // Built by hand instead of through started(), because the values before the start and the
    // lines the start writes are both under test.
    EngineHarness harness(m_installPath);
    QSignalSpy progress(harness.engine.get(), &InstallManager::installProgressChanged);
    QSignalSpy closable(harness.engine.get(), &InstallManager::canSafelyCloseChanged);
    QVERIFY(harness.engine->canSafelyClose());
    QCOMPARE(harness.engine->installHint(), QStringLiteral("Установка лаунчера..."));
    QVERIFY(harness.engine->installing());
    // Setting the current value changes nothing and says nothing.
    QSignalSpy hint(harness.engine.get(), &InstallManager::installHintChanged);
    harness.engine->setCanSafelyClose(true);
    harness.engine->setInstallHint(QStringLiteral("Установка лаунчера..."));
    QCOMPARE(closable.count(), 0);
    QCOMPARE(hint.count(), 0);
    log();

    harness.engine->startInstall(true);
    // The architecture comes from the same object the engine is given, so the expected URLs hold
    // on whatever machine runs the test.
    const QString arch = harness.winManager->getArchitecture();
    const QString base = "https://bootstrap.korvane.invalid/v1/vcs/bootstrap/";
    const QStringList expected = {base + "package?os_type=windows&os_arch=" + arch + "&package_type=zip",
                                  base + "executable?os_type=windows&os_arch=" + arch + "&exec_type=runner",
                                  base + "executable?os_type=windows&os_arch=" + arch + "&exec_type=updater"};
    QStringList sent;
    // The fully encoded form is compared, so a difference in escaping shows up instead of being
    // hidden by a prettier rendering.
    for (const QUrl &url : qAsConst(harness.sent))
        sent << url.toString(QUrl::FullyEncoded);
    QCOMPARE(sent, expected);

    QCOMPARE(log(), (QStringList{"[INFO ] [InstallManager] Started fast install",
                                 "[INFO ] [InstallManager] Target installation path set to: " + m_installPath,
                                 "[INFO ] [InstallManage] Disk space check for " + m_installPath
                                     + " - Free: 100.00 GB Required: 3.00 GB",
                                 "[INFO ] [InstallManager] Requesting metadata from: " + expected.at(0),
                                 "[INFO ] [InstallManager] Requesting metadata from: " + expected.at(1),
                                 "[INFO ] [InstallManager] Requesting metadata from: " + expected.at(2)}));
    // Entering tasks does not recompute the figure.
    QCOMPARE(harness.engine->installProgress(), 0);
    // The figure is still 0 although three tasks that are asking for metadata would make it 5. It
    // moves at the first progress report, not at the start.
    QCOMPARE(progress.count(), 0);
    QVERIFY(!harness.engine->canSafelyClose());
    QCOMPARE(closable.count(), 1);
    QVERIFY(QDir(m_installPath).exists());
}

void InstallEngineTest::startWordAndFastInstallSignal()
{
    EngineHarness harness(m_installPath);
    QSignalSpy fast(harness.engine.get(), &InstallManager::fastInstallChanged);
    // With no free space both starts end at the disk check. That leaves the engine startable, so
    // the second call is a real start and is not turned away as a second installation.
    harness.freeBytes = 0;
    log();
    harness.engine->startInstall(false);
    harness.engine->startInstall(false);
    // The second start sets false over false and still signals, unlike the hint and the closable
    // flag, which stay silent when the value does not change.
    QCOMPARE(fast.count(), 2);
    QVERIFY(!harness.engine->fastInstall());
    QCOMPARE(log().first(), QStringLiteral("[INFO ] [InstallManager] Started pro install"));
}

// One row gives a usable host and port, the other a value with a scheme in front. The second must
// fall back to the built-in host and still say in the log why the value was ignored.
void InstallEngineTest::serviceOverride_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("warning");
    QTest::newRow("host and port") << "127.0.0.1:40123" << "https://127.0.0.1:40123/"
                                   << "[WARN ] [InstallManager] Using the bootstrap service at 127.0.0.1:40123 from "
                                      "KORVANE_BOOTSTRAP_SERVICE";
    QTest::newRow("malformed") << "https://127.0.0.1" << "https://bootstrap.korvane.invalid/"
                               << "[WARN ] [InstallManager] Ignoring KORVANE_BOOTSTRAP_SERVICE=https://127.0.0.1: "
                                  "expected host:port";
}

void InstallEngineTest::serviceOverride()
{
    QFETCH(QString, value);
    QFETCH(QString, base);
    QFETCH(QString, warning);
    // Set before the harness is built and kept until the start has run, so the engine finds it
    // whichever of the two reads it.
    qputenv(rules::kBootstrapServiceVariable, value.toUtf8());
    auto harness = std::make_unique<EngineHarness>(m_installPath);
    log();
    harness->engine->startInstall(true);
    // Cleared before the first check, because a failing QCOMPARE or QVERIFY2 returns from the
    // function at once and would leave the override in place for the tests that follow.
    qunsetenv(rules::kBootstrapServiceVariable);

    QCOMPARE(harness->sent.size(), 3);
    for (const QUrl &url : qAsConst(harness->sent))
        QVERIFY2(url.toString().startsWith(base + "v1/vcs/bootstrap/"), qPrintable(url.toString()));
    QVERIFY(log().contains(warning));
}

// The $ names in the reasons are filled in by the test, since the real paths differ from row to
// row.
void InstallEngineTest::folderRefusedBeforeAnyDownload_data()
{
    QTest::addColumn<QString>("place"); // where the installation folder is, what stands in its way
    QTest::addColumn<QString>("reason");
    QTest::newRow("a file where a folder belongs")
        << "file" << "The installation folder $folder cannot be created: $parent is a file, not a folder";
    QTest::newRow("inside the download cache")
        << "cache" << "The installation folder $folder lies in the download cache $cache, which is removed when the "
                      "installation ends";
    QTest::newRow("the download cache itself")
        << "cache itself" << "The installation folder $folder lies in the download cache $cache, which is removed "
                             "when the installation ends";
}

// Nothing is asked or downloaded for a folder that cannot take the installation; the window can
// close, and its retry starts again once the folder is usable.
void InstallEngineTest::folderRefusedBeforeAnyDownload()
{
    QFETCH(QString, place);
    QFETCH(QString, reason);

    EngineHarness harness(m_installPath);
    QString folder = m_installPath;
    // This makes the parent itself a plain file, so the folder below it cannot be created. The
    // other rows need no obstacle: their path is moved into the cache.
    if (place == "file")
        QVERIFY(writeFile(QFileInfo(m_installPath).path()));
    else
        folder = harness.engine->cachePath() + (place == "cache" ? "/sub/Korvane" : "");
    harness.engine->setInstallPath(folder);
    // The spaceless placeholders are replaced with the paths of this row. $parent occurs in the
    // first row's reason alone, and the cache path is absent there, so the extra replacements do
    // nothing where they do not apply.
    reason.replace("$folder", folder).replace("$parent", QFileInfo(m_installPath).path())
        .replace("$cache", harness.engine->cachePath());
    QSignalSpy failed(harness.engine.get(), &InstallManager::downloadFailed);
    QSignalSpy noSpace(harness.engine.get(), &InstallManager::insufficientDiskSpace);

    harness.engine->startInstall(true);
    QCOMPARE(failed.count(), 1);
    // A refused folder is reported as a failed download, not as lack of space, so the two signals
    // must stay apart.
    QCOMPARE(noSpace.count(), 0);
    QCOMPARE(harness.sent, QList<QUrl>());
    QCOMPARE(harness.engine->lastFailureReason(), reason);
    QVERIFY(log().contains("[ERROR] [InstallManage] " + reason));
    QVERIFY(harness.engine->canSafelyClose());

    // Still in the way: refused again, and the window may still close.
    harness.engine->retryFailedTasks();
    // The engine remembers that the start was refused. A retry with an empty task table therefore
    // runs the start again instead of reporting that there is nothing to retry.
    QCOMPARE(failed.count(), 2);
    QCOMPARE(harness.sent, QList<QUrl>());
    QVERIFY(harness.engine->canSafelyClose());

    // Made usable: the retry starts the installation.
    if (place == "file")
        QVERIFY(QFile::remove(QFileInfo(m_installPath).path()));
    else
        harness.engine->setInstallPath(m_installPath);
    // The failure count stays at 2 and three requests go out, which shows that the whole start was
    // repeated, including creating the folder.
    harness.engine->retryFailedTasks();
    QCOMPARE(failed.count(), 2);
    QCOMPARE(harness.sent.size(), 3);
    QVERIFY(!harness.engine->canSafelyClose());
    QVERIFY(QFileInfo(m_installPath).isDir());
}

void InstallEngineTest::diskSpaceBoundary_data()
{
    QTest::addColumn<qint64>("free");
    QTest::addColumn<bool>("enough");
    QTest::addColumn<QString>("figure");
    // The limit is 3 x 1024 x 1024 x 1024 = 3221225472 bytes. One byte less is refused although
    // the log rounds it to the same 3.00 GB, so the decision must be made on bytes and not on the
    // printed figure.
    QTest::newRow("one byte short") << qint64(3221225471) << false << "3.00";
    QTest::newRow("exactly 3 GiB") << qint64(3221225472) << true << "3.00";
    // A negative count stands for a volume whose space could not be found out. It must be refused
    // like a full disk; -1 byte divided down to GB and rounded prints as -0.00.
    QTest::newRow("unknown volume") << qint64(-1) << false << "-0.00";
}

void InstallEngineTest::diskSpaceBoundary()
{
    QFETCH(qint64, free);
    QFETCH(bool, enough);
    QFETCH(QString, figure);

    EngineHarness harness(m_installPath, free);
    log();
    QSignalSpy insufficient(harness.engine.get(), &InstallManager::insufficientDiskSpace);
    QSignalSpy closable(harness.engine.get(), &InstallManager::canSafelyCloseChanged);
    // The path need not exist, because the free space comes from the harness. The direct call
    // writes the log line and returns the verdict without sending anything.
    QCOMPARE(harness.engine->checkDiskSpace("/elsewhere"), enough);
    QCOMPARE(log(), QStringList{"[INFO ] [InstallManage] Disk space check for /elsewhere - Free: " + figure
                                + " GB Required: 3.00 GB"});

    harness.engine->startInstall(true);
    QCOMPARE(insufficient.count(), enough ? 0 : 1);
    QCOMPARE(harness.sent.size(), enough ? 3 : 0);
    // Without enough space the closable flag must not change at all, not even to false and back,
    // so the expected count is 0 and not 2.
    QCOMPARE(closable.count(), enough ? 1 : 0);
}

// Each task is described as "meta" (still asking), "failmeta", "dl:size:received" or
// "faildl:size". Failures are applied first, then the answers, then the progress reports.
void InstallEngineTest::progress_data()
{
    QTest::addColumn<QStringList>("tasks");
    QTest::addColumn<int>("figure");

    // A download stands at 5 plus 95 times its received share, weighted by its size; a task still
    // asking weighs 1024 at 5. Here that is (3000000 x 52.5 + 2 x 1024 x 5) / 3002048 = 52.47, cut
    // to 52.
    QTest::newRow("worked example") << QStringList{"dl:3000000:1500000", "meta", "meta"} << 52;
    QTest::newRow("all asking") << QStringList{"meta", "meta", "meta"} << 5;
    // Each task stands at 5 + 0.99989 x 95 = 99.99. The fraction is cut off and not rounded, so
    // the figure does not show 100 before the bytes are in.
    QTest::newRow("99.99 percent") << QStringList{"dl:1900000:1899800", "dl:1900000:1899800", "dl:1900000:1899800"}
                                   << 99;
    // With no usable size there is no share to work out, so the 5000 received bytes do not count
    // and the task keeps the weight and figure of one still asking.
    QTest::newRow("size zero weighs 1024 at 5") << QStringList{"dl:0:5000", "meta", "meta"} << 5;
    QTest::newRow("negative size weighs 1024 at 5") << QStringList{"dl:-5:5000", "meta", "meta"} << 5;
    // The failed file counts 0 but stays in the divisor: (3000000 x 52.5 + 1024 x 5) / 6001024 =
    // 26.2. Dropping its weight would make the figure jump up on a failure.
    QTest::newRow("failed download keeps its weight")
        << QStringList{"dl:3000000:1500000", "faildl:3000000", "meta"} << 26;
    // 1024 x 52.5 / 3072 = 17.5, cut to 17: both failed requests keep their weight of 1024 and add
    // nothing.
    QTest::newRow("failed metadata counts 0") << QStringList{"dl:1024:512", "failmeta", "failmeta"} << 17;
    // The share is not capped at 1: 5 + 5 x 95 = 480 for the package, then (1000 x 480 + 10240) /
    // 3048 = 160.8. A figure above 100 is thus the expected outcome here.
    QTest::newRow("more bytes than announced") << QStringList{"dl:1000:5000", "meta", "meta"} << 160;
    // Far beyond int: held at the largest figure instead of an overflowing conversion.
    QTest::newRow("2 GB for a size of 1") << QStringList{"dl:1:2000000000", "dl:1:2000000000", "dl:1:2000000000"}
                                          << std::numeric_limits<int>::max();
}

// Builds the three task states of the row, then sends the progress reports and checks the figure.
void InstallEngineTest::progress()
{
    QFETCH(QStringList, tasks);
    QFETCH(int, figure);

    auto harness = started();
    const QStringList types = {"package", "runner", "updater"};
    // Reports are collected and sent after the loop, so the last recomputation sees the three
    // tasks in their final states. Sent inside the loop, an early report would be worked out while
    // later tasks were still asking.
    QList<QPair<QUrl, QList<qint64>>> reports;
    for (int i = 0; i < 3; ++i) {
        const QStringList parts = tasks.at(i).split(':');
        const QUrl metadata = harness->metadataUrl(types.at(i));
        if (parts.first() == "failmeta") {
            harness->fail(metadata, "no route");
        } else if (parts.first() == "faildl") {
            // Describing answers the metadata request and yields the link the task is now filed
            // under; the failure must name that link, not the metadata URL.
            harness->fail(harness->describe(types.at(i), types.at(i) + ".bin", "x", parts.at(1).toLongLong()), "reset");
        } else if (parts.first() == "dl") {
            const qint64 size = parts.at(1).toLongLong();
            const QUrl link = harness->describe(types.at(i), types.at(i) + ".bin", "x", size);
            // A report with a total of 0 is ignored, so rows with a size of zero or less send
            // 10000 as the total. The resulting figure shows that the announced size decides, not
            // the total in the report.
            reports.append({link, {parts.at(2).toLongLong(), size > 0 ? size : 10000}});
        } else {
            // A task still asking has no bytes to show, but its report makes the engine recompute.
            // In the row where the three tasks are asking, nothing else would move the figure from
            // 0 to 5.
            reports.append({metadata, {1, 100}});
        }
    }
    for (const auto &report : qAsConst(reports))
        harness->progress(report.first, report.second.at(0), report.second.at(1));
    QCOMPARE(harness->engine->installProgress(), figure);
}

void InstallEngineTest::progressSignalsOnlyOnChange()
{
    // An empty table leaves the figure alone.
    EngineHarness idle(m_installPath);
    QSignalSpy idleProgress(idle.engine.get(), &InstallManager::installProgressChanged);
    idle.engine->retryFailedTasks();
    QCOMPARE(idleProgress.count(), 0);

    auto harness = started();
    QSignalSpy progress(harness->engine.get(), &InstallManager::installProgressChanged);
    // The package is given a size of 1000000 while the other two stay at the 1024 weight, so they
    // hardly pull on the figure.
    const QUrl link = harness->describe("package", "p.zip", "x", 1000000);
    harness->progress(link, 100, 1000000);  // 5.0095 %: still 5, but the first recomputation
    QCOMPARE(harness->engine->installProgress(), 5);
    QCOMPARE(progress.count(), 1);
    harness->progress(link, 200, 1000000);  // the same figure again: no signal
    harness->progress(link, 200, 1000000);  // no new bytes: not even a recomputation
    harness->progress(link, 900000, 0);     // total not known yet: ignored
    QCOMPARE(progress.count(), 1);
    harness->progress(link, 900000, 1000000);
    // Worked out, this is (1000000 x 90.5 + 10240) / 1002048 = 90.3, cut to 90. The formula is
    // written out to show the weights.
    QCOMPARE(harness->engine->installProgress(), int((1000000 * (5 + 0.9 * 95) + 2 * 1024 * 5) / (1000000 + 2048)));
    QCOMPARE(progress.count(), 2);
    // A failure does not recompute; the retry afterwards does, and the failed task's weight stays.
    harness->fail(link, "reset");
    QCOMPARE(progress.count(), 2);
}

void InstallEngineTest::failures_data()
{
    QTest::addColumn<QString>("failing");   // "metadata", "download", "unknown" or "finalised"
    QTest::addColumn<QString>("retryLine"); // what a retry then says of the package task
    QTest::addColumn<bool>("closable");

    QTest::newRow("metadata request") << "metadata" << "Retrying failed metadata request for package from " << true;
    QTest::newRow("download") << "download" << "Retrying download for package from " << true;
    // No task failed: a retry has nothing to do, and the requests in flight go on.
    QTest::newRow("unknown URL") << "unknown" << QString() << true;
}

// Fails one URL and checks that the log, the signal and the stored reason agree, then uses a retry
// to find out which task, if one, was marked as failed.
void InstallEngineTest::failures()
{
    QFETCH(QString, failing);
    QFETCH(QString, retryLine);
    QFETCH(bool, closable);

    auto harness = started();
    QUrl url = harness->metadataUrl("package");
    if (failing == "download")
        url = harness->describe("package", "p.zip", "x");
    else if (failing == "unknown")
        url = QUrl("https://cdn.test/elsewhere.zip");
    log();
    QSignalSpy failed(harness->engine.get(), &InstallManager::downloadFailed);
    QSignalSpy progress(harness->engine.get(), &InstallManager::installProgressChanged);

    // The URL in the failure selects the task. One that is in no task still produces the error
    // line and the signal, but leaves the table as it was.
    harness->fail(url, "Couldn't connect to server");
    QCOMPARE(log(), QStringList{"[ERROR] [InstallManage] Task failed for URL " + url.toString()
                                + "-Download failed: Couldn't connect to server"});
    QCOMPARE(failed.count(), 1);
    QCOMPARE(progress.count(), 0);
    QCOMPARE(harness->engine->canSafelyClose(), closable);
    QCOMPARE(harness->engine->lastFailureReason(), QStringLiteral("Download failed: Couldn't connect to server"));

    // A task is filed under its metadata URL until the answer is accepted and under the download
    // link from then on, so the retry line names a different URL in the two cases.
    const QString packageUrl = failing == "download" ? url.toString() : harness->metadataUrl("package").toString();
    // An empty expectation means that nothing is to be retried. That case is read from the log
    // itself, because retryReport would cut off its one line.
    if (retryLine.isEmpty()) {
        harness->sent.clear();
        harness->engine->retryFailedTasks();
        QCOMPARE(log(), QStringList{"[INFO ] [InstallManager] Nothing to retry: no task has failed."});
        QCOMPARE(harness->sent, QList<QUrl>());
    } else {
        QVERIFY(retryReport(*harness).contains("[INFO ] [InstallManager] " + retryLine + packageUrl));
    }
}

void InstallEngineTest::retry_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("report");
    QTest::addColumn<int>("figure");

    QTest::newRow("three failed metadata requests")
        << "metadata down"
        << QStringList{"[INFO ] [InstallManager] Retrying failed metadata request for runner from $runner",
                       "[INFO ] [InstallManager] Retrying failed metadata request for updater from $updater",
                       "[INFO ] [InstallManager] Retrying failed metadata request for package from $package",
                       "sent $runner", "sent $updater", "sent $package"}
        << 5;
    // The runner is still asking: it goes out again; the transfer engine keeps the request in
    // flight and drops the second. The running download restarts its count at 0.
    QTest::newRow("download running") << "downloading"
                                      << QStringList{"[INFO ] [InstallManager] Retrying metadata request for runner from $runner",
                                                     "[INFO ] [InstallManager] Retrying failed metadata request for updater from $updater",
                                                     "[INFO ] [InstallManager] Retrying download for package from $link",
                                                     "sent $runner", "sent $updater", "sent $link"}
                                      << 5;
    // After a failed download the retry uses the link already known and does not ask for the
    // metadata again. The other two are still asking, so their lines lack the word "failed".
    QTest::newRow("failed download") << "download failed"
                                     << QStringList{"[INFO ] [InstallManager] Retrying metadata request for runner from $runner",
                                                    "[INFO ] [InstallManager] Retrying metadata request for updater from $updater",
                                                    "[INFO ] [InstallManager] Retrying download for package from $link",
                                                    "sent $runner", "sent $updater", "sent $link"}
                                     << 5;
    // The runner counts 100 % of its 1024 while it is being placed and the two retried requests
    // count 5: (102400 + 10240) / 3072 = 36.7, cut to 36. It must not appear in the report, as a
    // second placement would run beside the first.
    QTest::newRow("placement under way is left alone")
        << "placing"
        << QStringList{"[INFO ] [InstallManager] Retrying failed metadata request for updater from $updater",
                       "[INFO ] [InstallManager] Retrying failed metadata request for package from $package",
                       "sent $updater", "sent $package"}
        << 36;
}

// Brings the engine into the row's state, retries once and checks the order of the lines and
// requests, the closable flag and the recomputed figure.
void InstallEngineTest::retry()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, report);
    QFETCH(int, figure);

    auto harness = started();
    QUrl link;
    if (scenario == "metadata down") {
        for (const QString type : {"package", "runner", "updater"})
            harness->fail(harness->metadataUrl(type), "Couldn't resolve host name");
    } else if (scenario == "downloading" || scenario == "download failed") {
        link = harness->describe("package", "p.zip", "x", 2000000);
        harness->progress(link, 1000000, 2000000);
        // Confirms that half the package is counted before the retry; otherwise the later fall to
        // 5 could not be told from a figure that had not moved.
        QCOMPARE(harness->engine->installProgress(), 52);
        if (scenario == "download failed")
            harness->fail(link, "reset");
        else
            harness->fail(harness->metadataUrl("updater"), "timeout");
    } else if (scenario == "placing") {
        // The runner's copy waits for its timer; the other two failed.
        writeFile(harness->cacheFile("r.exe"), "runner");
        // The cached file matches the digest, so this answer starts a placement instead of a
        // download. No event loop runs between here and the retry, so the timer cannot fire in the
        // meantime. The announced 1024 bytes set the weight, although the file is shorter.
        harness->describe("runner", "r.exe", "runner", 1024);
        harness->fail(harness->metadataUrl("package"), "timeout");
        harness->fail(harness->metadataUrl("updater"), "timeout");
    }
    QSignalSpy closable(harness->engine.get(), &InstallManager::canSafelyCloseChanged);
    // A failure makes the window closable and the retry takes that back, which is one change.
    // Reading the flag first keeps the expected count tied to the state the row really reached.
    const bool wasClosable = harness->engine->canSafelyClose();

    for (QString &line : report) {
        line.replace("$package", harness->metadataUrl("package").toString())
            .replace("$runner", harness->metadataUrl("runner").toString())
            .replace("$updater", harness->metadataUrl("updater").toString())
            .replace("$link", link.toString());
    }
    // Keys are walked in the table's order, the URLs' own: ".../executable?..." before ".../package?...".
    QCOMPARE(retryReport(*harness), report);
    QVERIFY(!harness->engine->canSafelyClose());
    QCOMPARE(closable.count(), wasClosable ? 1 : 0);
    QCOMPARE(harness->engine->installProgress(), figure);

    if (scenario == "downloading") {
        // The running transfer's next report restores the count.
        harness->progress(link, 1500000, 2000000);
        // The report carries the total received so far, not an increment: 1500000 of 2000000 gives
        // 76.25 for the package and 76.2 overall, as if the count had not been reset.
        QCOMPARE(harness->engine->installProgress(), 76);
    }
}

// However often the buttons are pressed, one engine runs one installation.
void InstallEngineTest::secondStartIsRefused()
{
    auto harness = started(true);
    QSignalSpy fast(harness->engine.get(), &InstallManager::fastInstallChanged);
    QSignalSpy closable(harness->engine.get(), &InstallManager::canSafelyCloseChanged);
    harness->sent.clear();
    harness->engine->startInstall(false);
    QCOMPARE(log(), QStringList{"[WARN ] [InstallManager] Start ignored: an installation is running."});
    QCOMPARE(harness->sent, QList<QUrl>());
    // The refused call asked for the other kind of installation. The running one must keep its own
    // setting, so the refusal has to come before the flag is stored.
    QVERIFY(harness->engine->fastInstall());
    QCOMPARE(fast.count(), 0);
    QCOMPARE(closable.count(), 0);
    QVERIFY(!harness->engine->canSafelyClose());

    // A failure does not make it startable again: the retry is the way on.
    harness->fail(harness->metadataUrl("package"), "timeout");
    harness->engine->startInstall(true);
    QVERIFY(log().contains("[WARN ] [InstallManager] Start ignored: an installation is running."));
    QCOMPARE(harness->sent, QList<QUrl>());
    // The refused start must also leave the window closable after the failure; setting it to
    // unclosable first would trap the user with no work running.
    QVERIFY(harness->engine->canSafelyClose());
}

void InstallEngineTest::retryWithNothingFailedDoesNothing()
{
    EngineHarness idle(m_installPath);
    log();
    // This engine was not started, so its task table is empty and no refused start is waiting to
    // be repeated.
    idle.engine->retryFailedTasks();
    QCOMPARE(log(), QStringList{"[INFO ] [InstallManager] Nothing to retry: no task has failed."});
    QCOMPARE(idle.sent, QList<QUrl>());
    QVERIFY(idle.engine->canSafelyClose());

    auto harness = started();
    const QUrl link = harness->describe("package", "p.zip", "x", 2000000);
    harness->progress(link, 1000000, 2000000);
    log();
    harness->sent.clear();
    QSignalSpy closable(harness->engine.get(), &InstallManager::canSafelyCloseChanged);
    harness->engine->retryFailedTasks();
    harness->engine->retryFailedTasks();
    const QString nothing = "[INFO ] [InstallManager] Nothing to retry: no task has failed.";
    QCOMPARE(log(), (QStringList{nothing, nothing}));
    QCOMPARE(harness->sent, QList<QUrl>());
    QCOMPARE(closable.count(), 0);
    // A retry that did touch the running download would set its count back to 0 and the figure to
    // 5, as the retry rows show.
    QCOMPARE(harness->engine->installProgress(), 52);

    // A second press on retry after a failure: the first retries, the second finds nothing failed.
    harness->fail(link, "reset");
    log();
    harness->engine->retryFailedTasks();
    harness->engine->retryFailedTasks();
    // The first press puts the task back to work, so the second finds no failure. Counting the
    // link shows that one download was requested, not two.
    QCOMPARE(harness->sent.count(link), 1);
    QCOMPARE(log().filter("Nothing to retry").size(), 1);
}

// A refused start, retried when the folder is usable but the disk is short of space: the storage
// page comes and the window still closes.
void InstallEngineTest::retriedStartShortOfSpaceLeavesTheWindowClosable()
{
    EngineHarness harness(m_installPath);
    QVERIFY(writeFile(QFileInfo(m_installPath).path()));
    QSignalSpy noSpace(harness.engine.get(), &InstallManager::insufficientDiskSpace);
    // The file in the parent's place makes this start fail on the folder, which is what arms the
    // retry further down.
    harness.engine->startInstall(true);
    QVERIFY(harness.engine->canSafelyClose());

    QVERIFY(QFile::remove(QFileInfo(m_installPath).path()));
    harness.freeBytes = 1000;
    harness.engine->retryFailedTasks();
    // The retry passes the folder check and then stops at the disk check, so it reports lack of
    // space and not another failed download.
    QCOMPARE(noSpace.count(), 1);
    QCOMPARE(harness.sent, QList<QUrl>());
    QVERIFY(harness.engine->canSafelyClose());

    // The storage page's retry starts afresh once there is room.
    harness.freeBytes = EngineHarness::kPlentyOfSpace;
    // A start is accepted here because no tasks were entered by the two attempts before it. This
    // differs from a failure during a running installation, after which a start is still refused.
    harness.engine->startInstall(true);
    QCOMPARE(harness.sent.size(), 3);
    QVERIFY(!harness.engine->canSafelyClose());
}

void InstallEngineTest::rejectedAnswerIsRetriedWithTheSameUrl_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");
    QTest::newRow("html page") << QByteArray("<html>502</html>") << "Failed to parse JSON response.";
    // The link is fine but the digest is a number. It must count as missing and not be converted
    // to the text "5", which no file would match.
    QTest::newRow("numeric md5") << QByteArray(R"({"download_link":"https://cdn.test/files/p.zip","md5":5})")
                                 << "JSON response is missing 'download_link' or 'md5'.";
}

void InstallEngineTest::rejectedAnswerIsRetriedWithTheSameUrl()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);

    auto harness = started();
    QSignalSpy failed(harness->engine.get(), &InstallManager::downloadFailed);
    const QUrl metadata = harness->metadataUrl("package");
    // The answer arrives as a successful transfer, so the rejection comes from reading its body.
    // The task stays filed under the metadata URL, and that is why the retry can ask again.
    harness->answer(metadata, body);
    QCOMPARE(log(), QStringList{"[ERROR] [InstallManage] Task failed for URL " + metadata.toString() + "-" + reason});
    QCOMPARE(failed.count(), 1);

    harness->sent.clear();
    harness->engine->retryFailedTasks();
    QVERIFY(harness->sent.contains(metadata));
    QVERIFY(log().contains("[INFO ] [InstallManager] Retrying failed metadata request for package from "
                           + metadata.toString()));
}

// The rows vary who answers first and which types collide, because the check must not depend on
// the order in which the answers arrive.
void InstallEngineTest::answersSharingALink_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("link"); // "meta:<type>" stands for that type's metadata request
    QTest::newRow("updater names the runner's link") << "runner" << "updater" << kCdn + "same.exe";
    QTest::newRow("runner names the updater's link") << "updater" << "runner" << kCdn + "same.exe";
    QTest::newRow("runner names the package's link") << "package" << "runner" << kCdn + "runtime.zip";
    QTest::newRow("package names the updater's link") << "updater" << "package" << kCdn + "Updater.exe";
    // Here the link equals the URL of a request that is still waiting. Tasks are looked up by URL,
    // so accepting it would overwrite the updater's entry before its answer came.
    QTest::newRow("runner names the updater's request") << "runner" << "" << "meta:updater";
}

// The second answer may not take the first one's place: it fails its metadata task with the
// reason, the first file stays in the table, and the installation cannot end without it.
void InstallEngineTest::answersSharingALink()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, link);

    auto harness = started();
    QString holder = first;
    QUrl shared(link);
    if (link.startsWith("meta:")) {
        holder = link.mid(5);
        shared = harness->metadataUrl(holder);
        // In this row nobody has answered yet: the type named first gives the offending answer,
        // and the holder is the type whose request it names.
        second = first;
    } else {
        harness->answer(harness->metadataUrl(first), metadataAnswer(link, md5Of("first"), 1000));
    }
    log();
    harness->sent.clear();
    QSignalSpy failed(harness->engine.get(), &InstallManager::downloadFailed);
    // The second answer has another digest and size than the first, so the two cannot be taken for
    // the same file offered twice.
    harness->answer(harness->metadataUrl(second), metadataAnswer(shared.toString(), md5Of("second"), 3000));

    QCOMPARE(failed.count(), 1);
    QCOMPARE(harness->sent, QList<QUrl>());
    QCOMPARE(log(), QStringList{"[ERROR] [InstallManage] Task failed for URL " + harness->metadataUrl(second).toString()
                                + "-Download link " + shared.toString() + " is already used for the " + holder
                                + " file"});
    QCOMPARE(harness->engine->lastFailureReason(),
             "Download link " + shared.toString() + " is already used for the " + holder + " file");

    // The holder's task is untouched, and a retry asks for the second file's metadata again.
    const QStringList report = retryReport(*harness);
    QVERIFY2(report.contains("[INFO ] [InstallManager] Retrying failed metadata request for " + second + " from "
                             + harness->metadataUrl(second).toString()),
             qPrintable(report.join('\n')));
    // The retry sends the shared URL again, which it can do only if the holder's task is still in
    // the table under it.
    QVERIFY(harness->sent.contains(shared));
}

void InstallEngineTest::cacheHitWithUpperCaseDigest()
{
    auto harness = started();
    const QByteArray runner = "runner program";
    // The file is put in place before the metadata answer, because the cache is looked at when the
    // answer is handled.
    QVERIFY(writeFile(harness->cacheFile("Korvane-runner.exe"), runner));
    QSignalSpy progress(harness->engine.get(), &InstallManager::installProgressChanged);
    harness->sent.clear();

    // The others are still asking for their metadata.
    harness->answer(harness->metadataUrl("runner"),
                    metadataAnswer(kCdn + "Korvane-runner.exe", md5Of(runner).toUpper(), runner.size()));
    QCOMPARE(harness->sent, QList<QUrl>());
    QCOMPARE(log(), (QStringList{"[INFO ] [InstallManager] File Korvane-runner.exe already in cache, skipping download.",
                                 "[INFO ] [InstallManager] Code signatures of downloaded programs are not checked on "
                                 "this system"}));
    // Placed at once: the runner counts 100 % of its weight next to two tasks at 5 %.
    QCOMPARE(harness->engine->installProgress(), int((runner.size() * 100.0 + 2 * 1024 * 5) / (runner.size() + 2048)));
    QCOMPARE(progress.count(), 1);
    // The copy is made from a timer, so the macro has to run the event loop until the file
    // appears. The installed name differs from the name in the link.
    QTRY_VERIFY(QFile::exists(m_installPath + "/Korvane.exe"));
    QCOMPARE(readTextFile(m_installPath + "/Korvane.exe").toUtf8(), runner);
}

void InstallEngineTest::staleCacheFileIsOverwritten()
{
    auto harness = started();
    const QByteArray fresh = "the current updater";
    // The content differs from what the answer will describe, so the name matches but the digest
    // does not.
    QVERIFY(writeFile(harness->cacheFile("Updater.exe"), "an old updater"));
    harness->sent.clear();
    const QUrl link = harness->describe("updater", "Updater.exe", fresh);
    QCOMPARE(harness->sent, QList<QUrl>{link});
    QCOMPARE(log(), QStringList{"[INFO ] [InstallManager] File exists but MD5 mismatch, downloading again: "
                                + harness->cacheFile("Updater.exe")});

    harness->deliver(link, fresh);
    // Only the first line is compared, since lines about placing the file may follow it.
    QCOMPARE(log().first(), "[INFO ] [InstallManager] MD5 check passed for " + harness->cacheFile("Updater.exe"));
    QCOMPARE(readTextFile(harness->cacheFile("Updater.exe")).toUtf8(), fresh);
}

void InstallEngineTest::wrongFreshDigestDeletesTheFile()
{
    auto harness = started();
    QSignalSpy failed(harness->engine.get(), &InstallManager::downloadFailed);
    // The stale copy makes sure there is a file at the cache path. It also causes a mismatch line
    // when the link is described, which the log() call below discards.
    QVERIFY(writeFile(harness->cacheFile("p.zip"), "stale"));
    const QUrl link = harness->describe("package", "p.zip", "the real package");
    log();
    harness->deliver(link, "a tampered package");
    const QString path = harness->cacheFile("p.zip");
    QCOMPARE(log(), QStringList{"[ERROR] [InstallManage] Task failed for URL " + link.toString() + "-MD5 mismatch for "
                                + path + ". Expected: " + md5Of("the real package") + ", Got: "
                                + md5Of("a tampered package")});
    QCOMPARE(failed.count(), 1);
    // A file with the wrong digest must not stay in the cache under the expected name. The link
    // itself is still good, so the retry goes back to it and not to the metadata.
    QVERIFY(!QFile::exists(path));
    QVERIFY(retryReport(*harness).contains("sent " + link.toString()));
}

void InstallEngineTest::freshDownloadWithUpperCaseDigestIsAccepted()
{
    auto harness = started();
    const QByteArray updater = "updater";
    const QUrl link(kCdn + "u.exe");
    // The answer is put together by hand so that the digest can be in capitals; the 7 is the
    // length of "updater". This covers the check after a download, whereas the cache test covers
    // the one before it.
    harness->answer(harness->metadataUrl("updater"), metadataAnswer(link.toString(), md5Of(updater).toUpper(), 7));
    QSignalSpy failed(harness->engine.get(), &InstallManager::downloadFailed);
    harness->deliver(link, updater);
    QCOMPARE(failed.count(), 0);
    QTRY_VERIFY(QFile::exists(m_installPath + "/Updater.exe"));
}

// Decoding matters in these rows: %2F is a slash, %5C a backslash and %2E a dot, so a harmless
// last segment turns into a path that climbs out of the cache. The last two rows are names Windows
// treats specially: a device, even with an extension, and a stream of another file.
void InstallEngineTest::hostileLinkNames_data()
{
    QTest::addColumn<QString>("link");
    QTest::newRow("encoded parent path") << "https://cdn.test/files/..%2F..%2F..%2Fescaped.exe";
    QTest::newRow("encoded backslashes") << "https://cdn.test/files/..%5C..%5Cescaped.exe";
    QTest::newRow("encoded dot-dot") << "https://cdn.test/files/%2E%2E";
    QTest::newRow("no file name") << "https://cdn.test/files/";
    QTest::newRow("device name") << "https://cdn.test/files/nul.exe";
    QTest::newRow("stream") << "https://cdn.test/files/r.exe:hidden";
}

void InstallEngineTest::hostileLinkNames()
{
    QFETCH(QString, link);
    auto harness = started();
    QSignalSpy failed(harness->engine.get(), &InstallManager::downloadFailed);
    // Taken after the start, so the folders the start creates are already part of the picture.
    const auto before = snapshotFolder(m_tmp.path());
    harness->sent.clear();
    const QUrl metadata = harness->metadataUrl("runner");
    harness->answer(metadata, metadataAnswer(link, md5Of("x"), 1));

    QCOMPARE(harness->sent, QList<QUrl>());
    QCOMPARE(failed.count(), 1);
    QCOMPARE(log(), QStringList{"[ERROR] [InstallManage] Task failed for URL " + metadata.toString()
                                + "-Download link does not end in a usable file name: " + QUrl(link).toString()});
    // The link was refused before it could replace the task's URL, so the retry has to ask for the
    // metadata again.
    QVERIFY(retryReport(*harness).contains("sent " + metadata.toString()));
    // No file appeared anywhere, inside the cache or out of it.
    QCOMPARE(snapshotFolder(m_tmp.path()).keys(), before.keys());
}

void InstallEngineTest::twoLinksSharingACacheName()
{
    auto harness = started();
    const QUrl runnerLink("https://cdn.test/runner/app.exe");
    // The links differ in path and letter case, so they pass the check for a shared link. On a
    // file system that ignores case, app.exe and APP.exe would be one cache file, and the second
    // download would overwrite the first.
    const QUrl updaterLink("https://cdn.test/updater/APP.exe");
    harness->answer(harness->metadataUrl("runner"), metadataAnswer(runnerLink.toString(), md5Of("r"), 1));
    log();
    harness->sent.clear();
    harness->answer(harness->metadataUrl("updater"), metadataAnswer(updaterLink.toString(), md5Of("u"), 1));
    // The clash must be found while the answer is handled. Once the download had been requested,
    // both transfers would be writing to the same file.
    QCOMPARE(harness->sent, QList<QUrl>());
    QCOMPARE(log(), QStringList{"[ERROR] [InstallManage] Task failed for URL " + harness->metadataUrl("updater").toString()
                                + "-Download link " + updaterLink.toString() + " names the cache file "
                                + harness->cacheFile("APP.exe") + " of " + runnerLink.toString()});
}

void InstallEngineTest::lateAndForeignResultsChangeNothing()
{
    auto harness = started();
    QSignalSpy progress(harness->engine.get(), &InstallManager::installProgressChanged);
    QSignalSpy failed(harness->engine.get(), &InstallManager::downloadFailed);
    const QUrl link = harness->describe("package", "p.zip", "content");
    // Puts the task in the failed state, so that the delivery below is a result nobody is waiting
    // for any more. The spies are then cleared to leave out the effects of this failure.
    harness->fail(link, "reset");
    failed.clear();
    progress.clear();
    log();
    harness->deliver(link, "content");                               // its task is Failed, not Downloading
    harness->deliver(QUrl("https://cdn.test/other.zip"), "content"); // not in the table
    harness->progress(QUrl("https://cdn.test/other.zip"), 5, 10);
    QCOMPARE(log(), QStringList());
    QCOMPARE(progress.count(), 0);
    QCOMPARE(failed.count(), 0);
    // The late content even has the right digest, yet it may not be written: the task would be
    // finished behind the back of a user who has been told it failed.
    QVERIFY(!QFile::exists(harness->cacheFile("p.zip")));
}

// A package that passed its digest and then failed to unpack is unpacked again from the cache on
// Retry; nothing is downloaded again.
void InstallEngineTest::retryAfterFailedUnpackUsesTheVerifiedCopy()
{
    const std::unique_ptr<EngineHarness> harness = started(false);
    QSignalSpy failed(harness->engine.get(), &InstallManager::downloadFailed);
    const QUrl link = harness->describe("package", "korvane-runtime.zip", "not an archive");
    QVERIFY(harness->sent.contains(link));
    // The digest was computed from this same text, so the check passes and the failure comes
    // later, when the text is opened as an archive.
    harness->deliver(link, "not an archive");
    QTRY_COMPARE(failed.count(), 1);
    QVERIFY2(harness->engine->lastFailureReason().startsWith("Failed to unpack"), qPrintable(harness->engine->lastFailureReason()));

    const QStringList report = retryReport(*harness);
    // The earlier request for the link was recorded in the same list, but retryReport empties it
    // first, so this covers the retry alone.
    QVERIFY2(!harness->sent.contains(link), qPrintable(report.join('\n')));
    QVERIFY2(report.contains("[INFO ] [InstallManager] Placing package again from the verified copy "
                             + harness->cacheFile("korvane-runtime.zip")),
             qPrintable(report.join('\n')));
    // The cached copy is still no archive, so the second attempt fails as well. That second
    // failure is the proof that the retry really unpacked it again.
    QTRY_COMPARE(failed.count(), 2);
}

// Runs the tests with a QCoreApplication, which needs no display but still provides the event loop
// that timers and the QTRY macros depend on. The .moc include after it is required because the
// class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(InstallEngineTest)
#include "tst_install_engine.moc"
