// The check for an existing installation, run through the built entry point: each run has its
// own home, temporary and XDG folders (so its own records store and log) and an installation
// whose Korvane.exe is a stand-in launcher that records how it was started.
#include "isolated_user.h"
#include "platform/registry.h"
#include "registry_key.h"
#include "rules/installation_records.h"
#include "win_manager.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <memory>

#include <signal.h>
#include <sys/types.h>

namespace {

const QString kInstaller = QStringLiteral(KORVANE_INSTALLER_PATH);
const QString kSceneRunner = QStringLiteral(KORVANE_HELPERS_DIR "/korvane_scene_runner");
// Logs "[Probe] ..." lines and quits: proof that the installer went on to its window.
const QString kOpenedScene = QStringLiteral(KORVANE_TEST_DATA_DIR "/scenes/report_and_quit.qml");
const int kRunTimeout = 30000;

const QString kSceneOpened = QStringLiteral("[INFO ] [Probe] installPath=");
const QString kLauncherStarted = QStringLiteral("[INFO ] [Installer] Launcher started.\n");
const QString kLauncherFailed = QStringLiteral("[ERROR] [Installer] Failed to start launcher: ");
const QString kMismatch = QStringLiteral(
    "[WARN ] [Installer] InstallLocation and InstallationRoot mismatch, cleaning registry + files and restarting install...\n");
const QString kRemoved
    = QStringLiteral("[INFO ] [WinManager] Removed all Korvane registry entries and files due to mismatch.\n");
const QString kSchemeMissing = QStringLiteral("[WARN ] [Installer] URL scheme missing. Re-registering...\n");
const QString kSchemeRegistered = QStringLiteral("[INFO ] [WinManager] Registered Korvix url\n");

bool isRunning(qint64 pid)
{
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    // A finished child not yet reaped still answers; its state letter is Z.
    const QString stat = readTextFile(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.section(QLatin1Char(')'), -1).trimmed().startsWith(QLatin1Char('Z'));
}

// The user's records store, and the file the stand-in launcher reports to.
QString recordsStore(const IsolatedUser &user)
{
    return user.config() + QStringLiteral("/korvane-registry");
}

QString launcherReport(const IsolatedUser &user)
{
    return user.path(QStringLiteral("launcher-report"));
}

// The records store of this user, as the test process reaches it.
void useRecordsOf(const IsolatedUser &user)
{
    qputenv("XDG_CONFIG_HOME", user.config().toLocal8Bit());
}

// The launcher inherits the installer's output; files keep it from holding a pipe of the test open.
std::unique_ptr<QProcess> runInstaller(const IsolatedUser &user, const QString &program, const QStringList &arguments)
{
    std::unique_ptr<QProcess> process = user.process();
    process->setStandardOutputFile(user.path(QStringLiteral("installer.out")));
    process->setStandardErrorFile(user.path(QStringLiteral("installer.err")));
    process->start(program, arguments);
    return process;
}

// The installed folder with bootstrap, runner and updater; the runner is a script that writes
// "<pid> <argument count> <working folder>" and then stays running.
void placeInstallation(const IsolatedUser &user, const QString &folder, const QString &launcher)
{
    QVERIFY(writeFile(folder + QStringLiteral("/bootstrap/bin/java.exe"), "java"));
    QVERIFY(writeFile(folder + QStringLiteral("/Updater.exe"), "updater"));
    if (launcher == QLatin1String("missing"))
        return;
    const QByteArray script = "#!/bin/sh\necho \"$$ $# $(pwd)\" > '" + launcherReport(user).toLocal8Bit()
                              + "'\nexec sleep 600\n";
    const QString runner = folder + QStringLiteral("/Korvane.exe");
    QVERIFY(writeFile(runner, script));
    if (launcher == QLatin1String("script"))
        QVERIFY(QFile::setPermissions(runner, QFile::permissions(runner) | QFileDevice::ExeOwner
                                                  | QFileDevice::ExeGroup | QFileDevice::ExeOther));
}

} // namespace

class ExistingInstallationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runs_data();
    void runs();
    void launcherOutlivesTheInstaller();

private:
    QTemporaryDir m_testHome;
};

void ExistingInstallationTest::initTestCase()
{
    QVERIFY(m_testHome.isValid());
    // This process writes records through WinManager, which logs: keep its log here.
    qputenv("TMPDIR", m_testHome.path().toLocal8Bit());
}

void ExistingInstallationTest::runs_data()
{
    QTest::addColumn<QString>("records");     // how the records describe the installation
    QTest::addColumn<QString>("launcher");    // script, missing or not-executable
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("logLines");  // in this order
    QTest::addColumn<bool>("launcherStarts");
    QTest::addColumn<QString>("recordsAfter");  // unchanged, wiped or scheme-restored
    QTest::addColumn<bool>("installationRemains");

    QTest::newRow("consistent: launcher started")
        << "consistent" << "script" << 1 << QStringList{kLauncherStarted} << true << "unchanged" << true;
    QTest::newRow("consistent: launcher deleted")
        << "consistent" << "missing" << 0 << QStringList{kLauncherFailed, kRemoved, kSceneOpened}
        << false << "wiped" << false;
    QTest::newRow("consistent: launcher not executable")
        << "consistent" << "not-executable" << 0 << QStringList{kLauncherFailed, kRemoved, kSceneOpened}
        << false << "wiped" << false;
    QTest::newRow("scheme missing: registered again")
        << "no-scheme" << "script" << 1 << QStringList{kSchemeMissing, kSchemeRegistered} << false
        << "scheme-restored" << true;
    QTest::newRow("mismatch: two folders")
        << "mismatch-other-folder" << "script" << 0 << QStringList{kMismatch, kRemoved, kSceneOpened}
        << false << "wiped" << false;
    QTest::newRow("mismatch: letter case")
        << "mismatch-case" << "script" << 0 << QStringList{kMismatch, kRemoved, kSceneOpened} << false
        << "wiped" << false;
    QTest::newRow("mismatch: trailing separator")
        << "mismatch-trailing" << "script" << 0 << QStringList{kMismatch, kRemoved, kSceneOpened} << false
        << "wiped" << false;
    QTest::newRow("empty InstallLocation: nothing happens")
        << "empty-location" << "script" << 0 << QStringList{kSceneOpened} << false << "unchanged" << true;
    QTest::newRow("no InstallationRoot: nothing happens")
        << "no-root" << "script" << 0 << QStringList{kSceneOpened} << false << "unchanged" << true;
    QTest::newRow("no records") << "none" << "script" << 0 << QStringList{kSceneOpened} << false
                                << "unchanged" << true;
}

void ExistingInstallationTest::runs()
{
    QFETCH(QString, records);
    QFETCH(QString, launcher);
    QFETCH(int, exitCode);
    QFETCH(QStringList, logLines);
    QFETCH(bool, launcherStarts);
    QFETCH(QString, recordsAfter);
    QFETCH(bool, installationRemains);

    IsolatedUser user;
    const QString folder = user.path(QStringLiteral("Apps/Korvane"));
    const QString otherFolder = user.path(QStringLiteral("Other/Korvane"));
    placeInstallation(user, folder, launcher);
    // A file of the user's in the installation folder survives every wipe.
    QVERIFY(writeFile(folder + QStringLiteral("/my notes.txt"), "mine"));
    if (records == QLatin1String("mismatch-other-folder"))
        placeInstallation(user, otherFolder, QStringLiteral("missing"));

    useRecordsOf(user);
    {
        WinManager winManager;
        const std::unique_ptr<platform::Registry> registry = platform::createRegistry();
        if (records != QLatin1String("none")) {
            winManager.saveInstallationRoot(folder);
            winManager.registerKorvixUrlScheme(rules::launcherPath(folder));
            winManager.registerAppForUser(folder);
        }
        RegistryKey root(*registry, rules::kInstallationRootKey);
        if (records == QLatin1String("no-scheme"))
            RegistryKey(*registry, rules::kUrlSchemeKey).clear();
        else if (records == QLatin1String("mismatch-other-folder"))
            root.writeString(QStringLiteral("InstallationRoot"), otherFolder);
        else if (records == QLatin1String("mismatch-case"))
            root.writeString(QStringLiteral("InstallationRoot"), user.path(QStringLiteral("Apps/KORVANE")));
        else if (records == QLatin1String("mismatch-trailing"))
            root.writeString(QStringLiteral("InstallationRoot"), folder + QLatin1Char('/'));
        else if (records == QLatin1String("empty-location"))
            RegistryKey(*registry, rules::kUninstallKey).writeString(QStringLiteral("InstallLocation"), QString());
        else if (records == QLatin1String("no-root"))
            root.clear();
    }
    const QMap<QString, QByteArray> storeBefore = snapshotFolder(recordsStore(user));

    std::unique_ptr<QProcess> installer = runInstaller(user, kSceneRunner, {kOpenedScene});
    QVERIFY(installer->waitForFinished(kRunTimeout));
    QCOMPARE(installer->exitStatus(), QProcess::NormalExit);
    QCOMPARE(installer->exitCode(), exitCode);

    const QString log = user.log();
    int position = 0;
    for (const QString &line : logLines) {
        const int found = log.indexOf(line, position);
        QVERIFY2(found >= 0, qPrintable(QStringLiteral("missing or out of order: %1\nlog:\n%2").arg(line, log)));
        position = found + line.size();
    }
    if (logLines.contains(kLauncherFailed)) {
        // The process facility's own description follows the prefix.
        const QString rest = log.mid(log.indexOf(kLauncherFailed) + kLauncherFailed.size()).section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(!rest.trimmed().isEmpty(), qPrintable(log));
    }
    QCOMPARE(log.contains(kSceneOpened), exitCode == 0);

    if (launcherStarts) {
        QTRY_VERIFY_WITH_TIMEOUT(readTextFile(launcherReport(user)).endsWith(QLatin1Char('\n')), kRunTimeout);
        const QStringList report = readTextFile(launcherReport(user)).trimmed().split(QLatin1Char(' '));
        const qint64 pid = report.value(0).toLongLong();
        QVERIFY(isRunning(pid));
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        QCOMPARE(report.value(1), QStringLiteral("0"));  // no arguments
        QCOMPARE(report.mid(2).join(QLatin1Char(' ')), folder);  // its own folder, not the installer's
    } else {
        QVERIFY(!QFileInfo::exists(launcherReport(user)));
    }

    WinManager winManager;
    if (recordsAfter == QLatin1String("unchanged")) {
        QCOMPARE(snapshotFolder(recordsStore(user)), storeBefore);
    } else if (recordsAfter == QLatin1String("wiped")) {
        QVERIFY(!winManager.isAppRegisteredForUser());
        QVERIFY(!winManager.isInstallationRootRegistered());
        QVERIFY(!winManager.isKorvixUrlSchemeRegistered());
    } else {
        QVERIFY(winManager.isKorvixUrlSchemeRegistered());
        const std::unique_ptr<platform::Registry> registry = platform::createRegistry();
        QCOMPARE(RegistryKey(*registry, rules::kUrlSchemeCommandKey).readString(QStringLiteral(".")),
                 "\"" + folder + "/Korvane.exe\" --handle-url=\"%1\"");
        QVERIFY(winManager.isAppRegisteredForUser());
        QVERIFY(winManager.isInstallationRootRegistered());
    }

    QCOMPARE(QFileInfo::exists(folder + QStringLiteral("/bootstrap")), installationRemains);
    QCOMPARE(QFileInfo::exists(folder + QStringLiteral("/Updater.exe")), installationRemains);
    QCOMPARE(readTextFile(folder + QStringLiteral("/my notes.txt")), QStringLiteral("mine"));
    if (records == QLatin1String("mismatch-other-folder"))
        QVERIFY(!QFileInfo::exists(otherFolder));
}

// The real program, as a user starts it a second time: no window, exit code 1, and the launcher
// keeps running after the installer has gone.
void ExistingInstallationTest::launcherOutlivesTheInstaller()
{
    IsolatedUser user;
    const QString folder = user.path(QStringLiteral("Apps/Korvane"));
    placeInstallation(user, folder, QStringLiteral("script"));
    useRecordsOf(user);
    {
        WinManager winManager;
        winManager.saveInstallationRoot(folder);
        winManager.registerKorvixUrlScheme(rules::launcherPath(folder));
        winManager.registerAppForUser(folder);
    }

    std::unique_ptr<QProcess> installer = runInstaller(user, kInstaller, {});
    QVERIFY(installer->waitForFinished(kRunTimeout));
    QCOMPARE(installer->exitCode(), 1);
    QVERIFY(user.log().contains(kLauncherStarted));
    QVERIFY(!user.log().contains(QStringLiteral("[Installer] Failed")));

    QTRY_VERIFY_WITH_TIMEOUT(readTextFile(launcherReport(user)).endsWith(QLatin1Char('\n')), kRunTimeout);
    const qint64 pid = readTextFile(launcherReport(user)).section(QLatin1Char(' '), 0, 0).toLongLong();
    QVERIFY(isRunning(pid));
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

QTEST_GUILESS_MAIN(ExistingInstallationTest)
#include "tst_existing_installation.moc"
