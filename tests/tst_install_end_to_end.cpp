// The installer against the local bootstrap service (nginx over HTTPS): the built program in its
// unattended mode, and the engine with its real transfer engine for the failures a user retries.
#include "curl_manager.h"
#include "install_manager.h"
#include "isolated_user.h"
#include "local_bootstrap_service.h"
#include "logger.h"
#include "win_manager.h"

#include <QDir>
#include <QScopeGuard>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

const QString kInstaller = QStringLiteral(KORVANE_INSTALLER_PATH);
const int kRunTimeoutMs = 60000;
const QString kUsageFirst = QStringLiteral("Usage: KorvaneInstaller.exe [/quiet [/dir=<folder>]] [/?]");
const QString kUsageLast = QStringLiteral("  6  the installation failed; the reason follows \"Installation failed: \"");

struct Run {
    int exitCode = -1;
    QStringList outputLines;
    QStringList errorLines;
};

Run runInstaller(const IsolatedUser &user, const QStringList &arguments, QMap<QString, QString> environment)
{
    environment.insert("KORVANE_LAUNCHER_RECORD", user.path("launcher-starts.log"));
    std::unique_ptr<QProcess> process = user.start(kInstaller, arguments, environment);
    Run run;
    if (!process->waitForFinished(kRunTimeoutMs))
        return run;
    run.exitCode = process->exitCode();
    // UTF-8 whatever the locale, so that every folder name arrives as it is.
    run.outputLines = QString::fromUtf8(process->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.errorLines = QString::fromUtf8(process->readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    return run;
}

QString installFolder(const IsolatedUser &user)
{
    return user.data() + "/Zentrova/Korvane";
}

// The pids of the launchers the stand-in recorded, so the test can end them.
QList<qint64> launcherPids(const IsolatedUser &user)
{
    QList<qint64> pids;
    const QStringList lines = readTextFile(user.path("launcher-starts.log")).split('\n', Qt::SkipEmptyParts);
    for (const QString &line : lines)
        pids << line.section(' ', 1, 1).section('=', 1).toLongLong();
    return pids;
}

} // namespace

class InstallEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void quickInstallThenSecondStart();
    void unattendedOutcomes_data();
    void unattendedOutcomes();
    void usageAndUnknownSwitches_data();
    void usageAndUnknownSwitches();
    void unattendedOnAnExistingInstallation_data();
    void unattendedOnAnExistingInstallation();
    void consoleProgressStopsAt100();
    void elevatedRunWhoseRulesAreNotKept();
    void serviceDownThenRetry();
    void corruptFileThenRetry();
    void ordinaryUserRuntimeAndLock();
    void unavailableFileNamesTheStatus();

private:
    // An engine of this process with its real transfer engine, pointed at the local service.
    std::unique_ptr<InstallManager> engineFor(const QString &folder);

    LocalBootstrapService m_service;
    QTemporaryDir m_tmp;
    LogTail m_log;
};

void InstallEndToEndTest::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    useUserFoldersBelow(m_tmp);
    QVERIFY(!Logger::instance(true).isDisabled());
    m_log = LogTail(Logger::currentLogPath());
}

std::unique_ptr<InstallManager> InstallEndToEndTest::engineFor(const QString &folder)
{
    const QMap<QString, QString> environment = m_service.environment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        qputenv(qPrintable(it.key()), it.value().toUtf8());
    auto engine = std::make_unique<InstallManager>(nullptr, std::make_shared<WinManager>());
    engine->setInstallPath(folder);
    return engine;
}

void InstallEndToEndTest::quickInstallThenSecondStart()
{
    IsolatedUser user;
    // Launchers the runs start are ended even when a check fails half-way.
    const auto endLaunchers = qScopeGuard([&user] {
        for (qint64 pid : launcherPids(user))
            ::kill(pid_t(pid), SIGTERM);
    });
    QVERIFY(QDir().mkpath(user.path("home/Desktop")));
    const Run run = runInstaller(user, {"/quiet"}, m_service.environment());
    QVERIFY2(run.exitCode == 0, qPrintable(run.errorLines.join('\n')));

    // Progress lines only go forward and end at 100.
    const QString folder = installFolder(user);
    QCOMPARE(run.errorLines.first(), "Installing Korvane into " + folder);
    int last = -1;
    for (const QString &line : run.errorLines.filter(QRegularExpression("^Progress: "))) {
        const int figure = line.mid(10).chopped(1).toInt();
        QVERIFY2(figure > last, qPrintable(run.errorLines.join('\n')));
        last = figure;
    }
    QCOMPARE(last, 100);
    QVERIFY(run.errorLines.contains("Korvane was installed in " + folder));

    // The layout, the records, the shortcut, the rules (only when already elevated), no cache.
    for (const QString name : {"/Korvane.exe", "/Updater.exe", "/bootstrap/bin/java.exe"})
        QVERIFY2(QFileInfo(folder + name).isFile(), qPrintable(name));
    QVERIFY(QFileInfo(folder + "/Korvane.exe").isExecutable());
    const QString records = user.config() + "/korvane-registry/HKEY_CURRENT_USER/Software";
    QVERIFY(readTextFile(records + "/Zentrova/Korvane/values.json").contains("InstallationRoot"));
    QVERIFY(QFileInfo::exists(records + "/Microsoft/Windows/CurrentVersion/Uninstall/Korvane/values.json"));
    QVERIFY(QFileInfo::exists(records + "/Classes/korvix/shell/open/command/values.json"));
    QCOMPARE(QFileInfo(user.path("home/Desktop/Korvane.lnk")).symLinkTarget(), folder + "/Korvane.exe");
    const QJsonArray rules = QJsonDocument::fromJson(readTextFile(user.config() + "/korvane-firewall/rules.json").toUtf8()).array();
    if (geteuid() == 0) {
        QCOMPARE(rules.size(), 2);
        QVERIFY(user.log().contains("[INFO ] [InstallManager] Firewall rules added for " + folder + "/bootstrap/bin/java.exe"));
    } else {
        QCOMPARE(rules.size(), 0);
        QVERIFY(run.errorLines.contains("Firewall rules were not added: run KorvaneInstaller.exe with /quiet again from an "
                                        "elevated command prompt, from the release zip unpacked into a folder only "
                                        "administrators can write, to add them."));
    }
    QVERIFY(!QFileInfo::exists(user.tmp() + "/.korvane-installer/cache"));
    QVERIFY(user.log().contains("[INFO ] [InstallManager] Installation finished successfully."));

    // The outcome comes last, after the shortcut and firewall steps have run.
    QCOMPARE(run.errorLines.last(), "Korvane was installed in " + folder);
    const QStringList logLines = user.log().split('\n');
    const int shortcutLine = logLines.indexOf(QRegularExpression(".*Created desktop shortcut: .*"));
    const int endLine = logLines.indexOf(QRegularExpression(".*\\[Installer\\] Unattended install ended: .*"));
    QVERIFY2(shortcutLine >= 0 && endLine > shortcutLine, qPrintable(user.log()));

    // Unattended again: reported and left alone.
    const Run again = runInstaller(user, {"/quiet"}, m_service.environment());
    QCOMPARE(again.exitCode, 1);
    QCOMPARE(again.errorLines.value(0), "Korvane is already installed in " + folder + "; nothing was changed.");
    // Not elevated, the rules are missing, and the advice says how to add them.
    QCOMPARE(again.errorLines.mid(1),
             geteuid() == 0 ? QStringList()
                            : QStringList{"Its firewall rules are missing: run KorvaneInstaller.exe with /quiet again from an "
                                          "elevated command prompt, from the release zip unpacked into a folder only "
                                          "administrators can write, to add them."});
    QVERIFY(launcherPids(user).isEmpty());

    // Interactive again: the installed launcher starts and the installer ends without a window.
    const Run interactive = runInstaller(user, {}, m_service.environment());
    QCOMPARE(interactive.exitCode, 1);
    QTRY_COMPARE(launcherPids(user).size(), 1);

    // Records without their launcher file are wiped, and the unattended run installs again.
    QVERIFY(QFile::remove(folder + "/Korvane.exe"));
    const Run repaired = runInstaller(user, {"/quiet"}, m_service.environment());
    QCOMPARE(repaired.exitCode, 0);
    QVERIFY(user.log().contains("[ERROR] [Installer] Launcher missing at " + folder + "/Korvane.exe"));
    QVERIFY(QFileInfo(folder + "/Korvane.exe").isExecutable());
}

void InstallEndToEndTest::unattendedOutcomes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("setup"); // free bytes to simulate, or file:<path> for a file in the way
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("lastLine");

    QTest::newRow("chosen folder") << QStringList{"/QUIET", "/dir=$user/Games//Korvane/"} << "" << 0
                                   << "Korvane was installed in $user/Games/Korvane";
    QTest::newRow("too little space") << QStringList{"/quiet"} << "3221225471" << 5
                                      << "Not enough disk space: the installation needs 3 GiB free for $folder";
    QTest::newRow("folder name outside ASCII") << QStringList{"/quiet", "/dir=$user/Игры/Ωμέγα Café"} << "" << 0
                                               << "Korvane was installed in $user/Игры/Ωμέγα Café";
    QTest::newRow("relative folder") << QStringList{"/quiet", "/dir=Games"} << "" << 2 << kUsageLast;
    QTest::newRow("empty folder") << QStringList{"/quiet", "/dir="} << "" << 2 << kUsageLast;
    // Refused before anything is downloaded.
    QTest::newRow("folder in the download cache")
        << QStringList{"/quiet", "/dir=$tmp/.korvane-installer/cache/Korvane"} << "" << 6
        << "Installation failed: The installation folder $tmp/.korvane-installer/cache/Korvane lies in the "
           "download cache $tmp/.korvane-installer/cache, which is removed when the installation ends";
    QTest::newRow("a file where a folder belongs") << QStringList{"/quiet", "/dir=$user/Games/Korvane"} << "file:home/Games"
                                                   << 6
                                                   << "Installation failed: The installation folder $user/Games/Korvane "
                                                      "cannot be created: $user/Games is a file, not a folder";
}

void InstallEndToEndTest::unattendedOutcomes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, setup);
    QFETCH(int, exitCode);
    QFETCH(QString, lastLine);

    IsolatedUser user;
    QMap<QString, QString> environment = m_service.environment();
    if (setup.startsWith("file:"))
        QVERIFY(writeFile(user.path(setup.mid(5))));
    else if (!setup.isEmpty())
        environment.insert("KORVANE_SIMULATE_FREE_BYTES", setup);
    arguments.replaceInStrings("$user", user.path("home")).replaceInStrings("$tmp", user.tmp());
    lastLine.replace("$user", user.path("home")).replace("$tmp", user.tmp()).replace("$folder", installFolder(user));

    const Run run = runInstaller(user, arguments, environment);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.errorLines.last(), lastLine);
    if (exitCode == 6)
        QVERIFY2(!user.log().contains("Requesting metadata from"), qPrintable(user.log()));
    if (exitCode == 0) {
        const QString folder = lastLine.section(QStringLiteral(" installed in "), 1);
        QVERIFY2(QFileInfo(folder + "/bootstrap/bin/java.exe").isFile(), qPrintable(folder));
    }
    if (exitCode == 2)
        QVERIFY(!QFileInfo::exists(user.logFolder()));
}

void InstallEndToEndTest::usageAndUnknownSwitches_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<bool>("asked"); // the usage was asked for: the standard output, else the error stream

    QTest::newRow("/?") << QStringList{"/?"} << 0 << kUsageFirst << true;
    QTest::newRow("/help with /quiet") << QStringList{"/quiet", "/Help"} << 0 << kUsageFirst << true;
    QTest::newRow("unknown switch with /quiet") << QStringList{"/quiet", "/silent"} << 2 << "Unknown switch: /silent"
                                                << false;
    QTest::newRow("mistyped folder switch") << QStringList{"/quiet", "/dri=/opt/Korvane"} << 2
                                            << "Unknown switch: /dri=/opt/Korvane" << false;
    // The setup's own switches mean something only when it started the program.
    QTest::newRow("/S without the setup") << QStringList{"/quiet", "/S"} << 2 << "Unknown switch: /S" << false;
    QTest::newRow("/? through the setup") << QStringList{"--setup-file=KorvaneSetup-1.0.0.exe", "/?"} << 0
                                          << "Usage: KorvaneSetup-1.0.0.exe [/quiet [/dir=<folder>]] [/?]" << true;
}

// Nothing is installed, nothing is logged: the usage asked for on the standard output, or the
// reason and the usage on the error stream, the other stream empty.
void InstallEndToEndTest::usageAndUnknownSwitches()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, firstLine);
    QFETCH(bool, asked);

    IsolatedUser user;
    const Run run = runInstaller(user, arguments, m_service.environment());
    QCOMPARE(run.exitCode, exitCode);
    const QStringList &text = asked ? run.outputLines : run.errorLines;
    QCOMPARE(text.value(0), firstLine);
    QVERIFY(text.contains(QStringLiteral("  2  a bad command line")));
    QCOMPARE(text.last(), kUsageLast);
    QVERIFY2((asked ? run.errorLines : run.outputLines).isEmpty(),
             qPrintable((asked ? run.errorLines : run.outputLines).join('\n')));
    QVERIFY(!QFileInfo::exists(user.logFolder()));
    QVERIFY(!QFileInfo::exists(installFolder(user)));
}

void InstallEndToEndTest::unattendedOnAnExistingInstallation_data()
{
    QTest::addColumn<bool>("launcher");     // the launcher file is still there
    QTest::addColumn<bool>("scheme");       // the korvix URL scheme is still registered
    QTest::addColumn<bool>("firewallRules"); // the firewall rules are still there
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outcome");   // the line that reports it

    const QString already = "Korvane is already installed in $folder; ";
    QTest::newRow("consistent") << true << true << true << 1 << already + "nothing was changed.";
    QTest::newRow("scheme missing") << true << false << true << 1
                                    << already + "its korvix URL scheme was registered again.";
    QTest::newRow("launcher missing") << false << true << true << 0 << "Korvane was installed in $folder";
    QTest::newRow("launcher and scheme missing") << false << false << true << 0 << "Korvane was installed in $folder";
    QTest::newRow("firewall rules missing") << true << true << false << 1
                                            << already + "its missing firewall rules were added.";
    QTest::newRow("scheme and firewall rules missing")
        << true << false << false << 1
        << already + "its korvix URL scheme was registered again and its missing firewall rules were added.";
}

// A second unattended run repairs what a consistent installation lacks and says so; records
// without their launcher are wiped and installed again, whatever else is missing.
void InstallEndToEndTest::unattendedOnAnExistingInstallation()
{
    QFETCH(bool, launcher);
    QFETCH(bool, scheme);
    QFETCH(bool, firewallRules);
    QFETCH(int, exitCode);
    QFETCH(QString, outcome);
    if (geteuid() != 0 && !firewallRules)
        QSKIP("adding firewall rules needs an elevated run (the super-user here)");

    IsolatedUser user;
    const QString folder = installFolder(user);
    outcome.replace("$folder", folder);
    const Run first = runInstaller(user, {"/quiet"}, m_service.environment());
    QVERIFY2(first.exitCode == 0, qPrintable(first.errorLines.join('\n')));

    const QString records = user.config() + "/korvane-registry/HKEY_CURRENT_USER/Software";
    const QString rulesFile = user.config() + "/korvane-firewall/rules.json";
    if (!launcher)
        QVERIFY(QFile::remove(folder + "/Korvane.exe"));
    if (!scheme)
        QVERIFY(QDir(records + "/Classes/korvix").removeRecursively());
    if (!firewallRules)
        QVERIFY(QFile::remove(rulesFile));

    const Run again = runInstaller(user, {"/quiet"}, m_service.environment());
    QCOMPARE(again.exitCode, exitCode);
    QVERIFY2(again.errorLines.contains(outcome), qPrintable(again.errorLines.join('\n')));
    const QString log = user.log(); // the log starts afresh with every run
    QCOMPARE(log.contains("[INFO ] [WinManager] Removed all Korvane registry entries and files"), !launcher);
    QCOMPARE(log.contains("URL scheme missing. Re-registering..."), launcher && !scheme);

    // Whatever happened, a consistent installation with its launcher, scheme and rules is left.
    QVERIFY(QFileInfo(folder + "/Korvane.exe").isExecutable());
    QVERIFY(readTextFile(records + "/Classes/korvix/shell/open/command/values.json").contains("Korvane.exe"));
    if (geteuid() == 0)
        QCOMPARE(QJsonDocument::fromJson(readTextFile(rulesFile).toUtf8()).array().size(), 2);
    QVERIFY(launcherPids(user).isEmpty());
}

// A size far below the body lets the engine's figure pass 100 while the body arrives (as
// specified); the console line stops at 100.
void InstallEndToEndTest::consoleProgressStopsAt100()
{
    IsolatedUser user;
    QVERIFY(m_service.fault("small-size", "package"));
    const auto serveRightAgain = qScopeGuard([this] { m_service.fault("none"); });
    const Run run = runInstaller(user, {"/quiet"}, m_service.environment());
    QVERIFY2(run.exitCode == 0, qPrintable(run.errorLines.join('\n')));
    const QStringList figures = run.errorLines.filter(QRegularExpression("^Progress: "));
    QVERIFY2(figures.contains("Progress: 100%"), qPrintable(run.errorLines.join('\n')));
    for (const QString &line : figures)
        QVERIFY2(line.mid(10).chopped(1).toInt() <= 100, qPrintable(run.errorLines.join('\n')));
}

// With the service gone every metadata request fails after its five attempts; the retry after it
// is back completes the installation.
// An elevated run hands the rules over, reads them back and does not find them (a firewall that
// keeps nothing): it says so, and does not advise running elevated.
void InstallEndToEndTest::elevatedRunWhoseRulesAreNotKept()
{
    if (geteuid() != 0)
        QSKIP("only the super-user counts as elevated here");
    IsolatedUser user;
    const auto endLaunchers = qScopeGuard([&user] {
        for (qint64 pid : launcherPids(user))
            ::kill(pid_t(pid), SIGTERM);
    });
    // The host's rule store cannot be replaced: the rules handed over never arrive.
    const QString store = user.config() + "/korvane-firewall/rules.json";
    QVERIFY(writeFile(store, "[]"));
    if (QProcess::execute("chattr", {"+i", store}) != 0)
        QSKIP("the immutable flag cannot be set here");
    const auto thaw = qScopeGuard([&store] { QProcess::execute("chattr", {"-i", store}); });

    const Run run = runInstaller(user, {"/quiet"}, m_service.environment());
    QVERIFY2(run.exitCode == 0, qPrintable(run.errorLines.join('\n')));
    QVERIFY2(run.errorLines.contains("Firewall rules were not added: check that the Windows Firewall service is running, "
                                     "then run the installer with /quiet again to add them."),
             qPrintable(run.errorLines.join('\n')));
    QVERIFY(user.log().contains("[WARN ] [InstallManager] Firewall rules could not be added for "));
    QCOMPARE(readTextFile(store), QStringLiteral("[]"));
}

void InstallEndToEndTest::serviceDownThenRetry()
{
    const QString folder = m_tmp.filePath("retry/Korvane");
    const std::unique_ptr<InstallManager> installer = engineFor(folder);
    InstallManager &engine = *installer;
    QSignalSpy failed(&engine, &InstallManager::downloadFailed);
    QSignalSpy complete(&engine, &InstallManager::installComplete);

    QVERIFY(m_service.stop());
    m_log.newMessages();
    engine.startInstall(false);
    QTRY_VERIFY_WITH_TIMEOUT(failed.count() == 3, 40000);
    QVERIFY(engine.canSafelyClose());
    QCOMPARE(m_log.newMessages().filter(QRegularExpression("^\\[ERROR\\] \\[InstallManage\\] Task failed for URL https://"
                                                           + QRegularExpression::escape(m_service.address()) + "/v1/vcs/bootstrap/.*-Download failed: ")).size(),
             3);

    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    engine.retryFailedTasks();
    QVERIFY(!engine.canSafelyClose());
    QTRY_VERIFY_WITH_TIMEOUT(complete.count() == 1, 40000);
    QCOMPARE(failed.count(), 3);
    QCOMPARE(engine.installProgress(), 100);
    QVERIFY(QFileInfo(folder + "/bootstrap/bin/java.exe").isFile());
    QVERIFY(QFileInfo(folder + "/Korvane.exe").isExecutable());
}

// A file that does not match its digest fails its task; served right again, a retry completes.
void InstallEndToEndTest::corruptFileThenRetry()
{
    const QString folder = m_tmp.filePath("digest/Korvane");
    const std::unique_ptr<InstallManager> installer = engineFor(folder);
    InstallManager &engine = *installer;
    QSignalSpy failed(&engine, &InstallManager::downloadFailed);
    QSignalSpy complete(&engine, &InstallManager::installComplete);

    QVERIFY(m_service.fault("corrupt-file", "runner"));
    QVERIFY(m_service.fault("upper-md5", "package"));
    m_log.newMessages();
    engine.startInstall(false);
    QTRY_VERIFY_WITH_TIMEOUT(failed.count() == 1, 30000);
    QVERIFY(m_log.newMessages().filter(QRegularExpression("Task failed for URL .*korvane-runner.exe-MD5 mismatch for ")).size() == 1);
    QVERIFY(!QFileInfo::exists(engine.cachePath() + "/korvane-runner.exe"));

    QVERIFY(m_service.fault("none"));
    engine.retryFailedTasks();
    QTRY_VERIFY_WITH_TIMEOUT(complete.count() == 1, 30000);
    QCOMPARE(readTextFile(folder + "/bootstrap/bin/java.exe").isEmpty(), false);
}

// As an ordinary user, whom permissions bind: a folder of the runtime the installer cannot read refuses
// the replacement with the user's files in place; a lock file no live run holds (empty, or naming
// the run itself) is taken over at once.
void InstallEndToEndTest::ordinaryUserRuntimeAndLock()
{
    IsolatedUser user;
    // The unprivileged user passes through to its folders and reads the service's CA.
    for (const QString &folder : {m_tmp.path(), m_tmp.filePath("tmpdir"), m_service.stateFolder(),
                                  QFileInfo(m_service.caFile()).path()})
        QVERIFY(QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::ExeOther));
    QVERIFY(QFile::setPermissions(m_service.caFile(), QFile::permissions(m_service.caFile()) | QFileDevice::ReadOther));
    const QString folder = user.path("home/inst");
    const QStringList arguments{"/quiet", "/dir=" + folder};
    const auto run = [&](const std::function<void(qint64)> &started = {}) {
        // Without the records of the last run, every run installs (and replaces the runtime) again.
        QDir(user.config() + "/korvane-registry").removeRecursively();
        std::unique_ptr<QProcess> process = user.startUnprivileged(kInstaller, arguments, m_service.environment());
        if (started)
            started(process->processId());
        process->waitForFinished(kRunTimeoutMs);
        return std::make_pair(process->exitCode(), QString::fromUtf8(process->readAllStandardError()).split('\n', Qt::SkipEmptyParts));
    };
    auto [exitCode, lines] = run();
    QVERIFY2(exitCode == 0, qPrintable(lines.join('\n')));

    const QString mods = folder + "/bootstrap/mods";
    QVERIFY(writeFile(mods + "/save1.dat", "precious"));
    QVERIFY(IsolatedUser::giveToUnprivileged(mods));
    QVERIFY(QFile::setPermissions(mods, QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    std::tie(exitCode, lines) = run();
    QCOMPARE(exitCode, 6);
    QVERIFY2(lines.last().endsWith(": " + mods + " cannot be read: Permission denied"), qPrintable(lines.last()));
    QVERIFY(QFile::setPermissions(mods, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QCOMPARE(readTextFile(mods + "/save1.dat"), QStringLiteral("precious"));
    QVERIFY(QFileInfo(folder + "/bootstrap/bin/java.exe").isFile());
    QVERIFY(QDir(folder).entryList({".unpacking-*", ".previous-*", ".removing-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());

    // The lock file stays; only a live run's system lock on it makes another run wait.
    const QString lock = folder + "/.bootstrap.lock";
    QVERIFY(QFileInfo(lock).isFile());
    // Empty, as a power cut right after its creation leaves it.
    QVERIFY(writeFile(lock, QByteArray()));
    std::tie(exitCode, lines) = run();
    QVERIFY2(exitCode == 0, qPrintable(lines.join('\n')));
    QVERIFY(!user.log().contains("Waiting for another unpacking"));
    QVERIFY(QFile::remove(user.logFolder() + "/korvane.debug.log"));
    // Naming the run's own id, as an id used again does; written before the run reaches its unpacking.
    std::tie(exitCode, lines) = run([&](qint64 pid) {
        writeFile(lock, QByteArray::number(pid) + "\nKorvaneInstaller\n" + QSysInfo::machineHostName().toUtf8() + '\n');
        IsolatedUser::giveToUnprivileged(lock);
    });
    QVERIFY2(exitCode == 0, qPrintable(lines.join('\n')));
    QVERIFY(!user.log().contains("Waiting for another unpacking"));
    QCOMPARE(readTextFile(mods + "/save1.dat"), QStringLiteral("precious"));
}

// Error answers to every attempt: the reason names the last status, not libcurl's success.
void InstallEndToEndTest::unavailableFileNamesTheStatus()
{
    IsolatedUser user;
    QVERIFY(m_service.fault("cut", "package", {"0", "1", "unavailable"}));
    const auto restore = qScopeGuard([&] { m_service.fault("none"); });
    const Run run = runInstaller(user, {"/quiet"}, m_service.environment());
    const QString reason = "Download failed: HTTP 503 from https://" + m_service.address() + "/files/korvane-runtime.zip";
    QCOMPARE(run.exitCode, 6);
    QCOMPARE(run.errorLines.last(), "Installation failed: " + reason);
    QVERIFY2(user.log().contains(reason), qPrintable(user.log()));
    QVERIFY(!user.log().contains("No error"));
}

QTEST_GUILESS_MAIN(InstallEndToEndTest)
#include "tst_install_end_to_end.moc"
