// Runs the built installer as a user would, each run with its own home, temporary and XDG folders.
#include "isolated_user.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

const QString kInstaller = QStringLiteral(KORVANE_INSTALLER_PATH);
const QString kSceneRunner = QStringLiteral(KORVANE_HELPERS_DIR "/korvane_scene_runner");
const QString kScenes = QStringLiteral(KORVANE_TEST_DATA_DIR "/scenes/");
const int kStartTimeout = 30000;
// The last line before a window is made.
const QString kRendererChosen = QStringLiteral("[INFO ] [Installer] Scene renderer: ");

bool finishes(QProcess &process)
{
    return process.waitForFinished(kStartTimeout) && process.exitStatus() == QProcess::NormalExit;
}

void stop(QProcess &process)
{
    process.kill();
    process.waitForFinished();
}

// Top-level windows of 400 x 500 on the display the tests run on.
int installerSizedWindows()
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    xwininfo.waitForFinished();
    return QString::fromLocal8Bit(xwininfo.readAllStandardOutput()).count(QStringLiteral("400x500+"));
}

} // namespace

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void secondCopyLeavesFirstAlone();
    void killedCopyDoesNotBlockTheNextStart();
    void retiredFirewallSwitchIsRefused();
    void oldWindowsGetsTheUnsupportedWindow();
    void qtMessagesOfASecondCopyNeverReachTheLog();
    void sceneThatFailsToLoadEndsWithMinusOne_data();
    void sceneThatFailsToLoadEndsWithMinusOne();
    void sceneSeesPublishedObjectsAndQuitsWithZero();
    void windowOffTheScreenIsMovedOntoIt();
};

void StartupTest::secondCopyLeavesFirstAlone()
{
    IsolatedUser user;
    auto first = user.start(kInstaller, {});
    // The renderer's choice is the last line before the scene; the scene writes nothing.
    QTRY_VERIFY_WITH_TIMEOUT(user.log().contains(kRendererChosen), kStartTimeout);
    QVERIFY(user.log().contains(QStringLiteral("[INFO ] [WinManager] Running on x86_64 machine"))
            || user.log().contains(QStringLiteral("ARM64 machine")));
    const auto before = snapshotFolder(user.logFolder());

    auto second = user.start(kInstaller, {});
    QVERIFY(finishes(*second));
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(second->readAllStandardError(), QByteArray());

    QCOMPARE(snapshotFolder(user.logFolder()), before);
    QCOMPARE(first->state(), QProcess::Running);
    stop(*first);
}

void StartupTest::killedCopyDoesNotBlockTheNextStart()
{
    IsolatedUser user;
    auto crashed = user.start(kInstaller, {});
    QTRY_VERIFY_WITH_TIMEOUT(user.log().contains(QStringLiteral("Created temp folder")), kStartTimeout);
    stop(*crashed);
    QCOMPARE(crashed->exitStatus(), QProcess::CrashExit);

    auto next = user.start(kInstaller, {});
    // Its own log (the killed copy's is now number 1) shows it got past the guard.
    const QString killedLog = user.logFolder() + QStringLiteral("/korvane.1.debug.log");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(killedLog) && user.log().contains(QStringLiteral("Created temp folder")),
                             kStartTimeout);

    // The recovered guard works: a further copy gives up while this one runs.
    auto third = user.start(kInstaller, {});
    QVERIFY(finishes(*third));
    QCOMPARE(third->exitCode(), 0);
    QCOMPARE(next->state(), QProcess::Running);
    stop(*next);
}

// The installer's former elevated firewall mode is gone (KorvaneFirewall.exe adds the rules): its
// switch is refused with the usage wherever it stands, with or without values.
void StartupTest::retiredFirewallSwitchIsRefused()
{
    IsolatedUser user;
    const QList<QStringList> lines = {
        {QStringLiteral("--add-firewall-rules")},
        {QStringLiteral("--exe"), QStringLiteral("/opt/java"), QStringLiteral("--add-firewall-rules")},
        {QStringLiteral("--add-firewall-rules"), QStringLiteral("--exe"), QStringLiteral("/opt/Korvane/bootstrap/bin/java.exe"),
         QStringLiteral("--name"), QStringLiteral("Korvane")},
    };
    for (const QStringList &arguments : lines) {
        auto run = user.start(kInstaller, arguments);
        QVERIFY(finishes(*run));
        QCOMPARE(run->exitCode(), 2);
        const QString errors = QString::fromLocal8Bit(run->readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral("Unknown switch: --add-firewall-rules")), qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("/quiet")), qPrintable(errors));
    }
    QVERIFY(!QFile::exists(user.config() + QStringLiteral("/korvane-firewall/rules.json")));
}

void StartupTest::oldWindowsGetsTheUnsupportedWindow()
{
    IsolatedUser user;
    const int windowsBefore = installerSizedWindows();
    auto run = user.start(kInstaller, {}, {{QStringLiteral("KORVANE_SIMULATE_WINDOWS"), QStringLiteral("10.0.17133")}});
    const QString error = QStringLiteral("[ERROR] [Installer] Windows version is older than Windows 10 1803.");
    QTRY_VERIFY_WITH_TIMEOUT(user.log().contains(error), kStartTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(installerSizedWindows(), windowsBefore + 1, kStartTimeout);
    QCOMPARE(run->state(), QProcess::Running);

    // Both objects were built before the gate; their lines come first, then the verdict, then the
    // renderer chosen for the window.
    QStringList messages;
    for (const QString &line : user.log().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        messages << line.mid(15);
    QVERIFY2(messages.size() >= 6, qPrintable(user.log()));
    QVERIFY2(messages.takeLast().startsWith(kRendererChosen), qPrintable(user.log()));
    QVERIFY(messages.first().startsWith(QStringLiteral("[INFO ] [WinManager] IsWow64Process2 is available.")));
    QCOMPARE(messages.at(messages.size() - 5),
             QStringLiteral("[INFO ] [InstallManager] Created temp folder ") + user.tmp()
                 + QStringLiteral("/.korvane-installer/cache"));
    // The engine's transfer manager comes into being with it, and says how it checks revocation.
    QVERIFY(messages.at(messages.size() - 4).startsWith(QStringLiteral("[INFO ] [CurlManager] cURL initialized")));
    QVERIFY(messages.at(messages.size() - 3).startsWith(QStringLiteral("[INFO ] [CurlManager] Certificate revocation checks: ")));
    QVERIFY(messages.at(messages.size() - 2).startsWith(
        QStringLiteral("[INFO ] [WinManager] Detected OS: Windows 10 build 17133.0")));
    QCOMPARE(messages.last(), error);
    stop(*run);
}

// Qt's own messages go into the log, but only once the single-instance guard is held: the platform
// plugin speaks while the application object is made, before the guard.
void StartupTest::qtMessagesOfASecondCopyNeverReachTheLog()
{
    IsolatedUser user;
    const QMap<QString, QString> screenDebugging{{QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.qpa.screen=true")}};
    auto first = user.start(kInstaller, {}, screenDebugging);
    QTRY_VERIFY_WITH_TIMEOUT(user.log().contains(kRendererChosen), kStartTimeout);
    const QString log = user.log();
    const int architecture = log.indexOf(QStringLiteral("[INFO ] [WinManager] Running on"));
    const int screen = log.indexOf(QStringLiteral("[DEBUG] [qt.qpa.screen] "));
    QVERIFY2(architecture >= 0 && screen > architecture, qPrintable(log));
    const auto before = snapshotFolder(user.logFolder());

    auto second = user.start(kInstaller, {}, screenDebugging);
    QVERIFY(finishes(*second));
    QCOMPARE(second->exitCode(), 0);
    // Held back, then dropped: Qt's own output still has them.
    QVERIFY(second->readAllStandardError().contains("qt.qpa.screen"));
    QCOMPARE(snapshotFolder(user.logFolder()), before);
    stop(*first);
}

// A scene that cannot be created ends the run with -1 and a log line naming the first error;
// Qt's own lines about it are in the log too.
void StartupTest::sceneThatFailsToLoadEndsWithMinusOne_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("firstError");
    QTest::newRow("syntax error") << QStringLiteral("broken.qml") << QStringLiteral(":4:5: Expected a qualified name id");
    QTest::newRow("module not installed")
        << QStringLiteral("missing_module.qml") << QStringLiteral(":2:1: module \"Korvane.Missing\" is not installed");
}

void StartupTest::sceneThatFailsToLoadEndsWithMinusOne()
{
    QFETCH(QString, scene);
    QFETCH(QString, firstError);
    IsolatedUser user;
    auto run = user.start(kSceneRunner, {kScenes + scene});
    QVERIFY(finishes(*run));
    QCOMPARE(run->exitCode(), 255);

    const QString address = QUrl::fromLocalFile(kScenes + scene).toString();
    const QString log = user.log();
    QVERIFY2(log.contains(QStringLiteral("[WARN ] [Qt] ") + address + firstError + QLatin1Char('\n')), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("[ERROR] [Installer] Failed to create the window %1: %1%2\n")
                              .arg(address, firstError)),
             qPrintable(log));
}

void StartupTest::sceneSeesPublishedObjectsAndQuitsWithZero()
{
    IsolatedUser user;
    auto run = user.start(kSceneRunner, {kScenes + QStringLiteral("report_and_quit.qml")});
    QVERIFY(finishes(*run));
    QCOMPARE(run->exitCode(), 0);

    const QString log = user.log();
    // Zentrova/Korvane sits directly below the local application data, not below a Zentrova folder.
    QVERIFY2(log.contains(QStringLiteral("[Probe] installPath=") + user.data() + QStringLiteral("/Zentrova/Korvane\n")),
             qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("[Probe] published=object,object,object\n")));
    QVERIFY(log.contains(QStringLiteral("[Probe] organization=Zentrova,https://zentrova.example/\n")));
}

// A window the system put (partly) off the screen's free area is moved into it, centred.
void StartupTest::windowOffTheScreenIsMovedOntoIt()
{
    IsolatedUser user;
    auto run = user.start(kSceneRunner, {kScenes + QStringLiteral("window_off_screen.qml")});
    QVERIFY(finishes(*run));
    QCOMPARE(run->exitCode(), 0);

    const QString log = user.log();
    QVERIFY2(log.contains(QStringLiteral("[INFO ] [Installer] Window moved into the screen's free area ")), qPrintable(log));
    const QRegularExpressionMatch probe =
        QRegularExpression(QStringLiteral("\\[Probe\\] window=(-?\\d+),(-?\\d+) area=(\\d+)x(\\d+)")).match(log);
    QVERIFY2(probe.hasMatch(), qPrintable(log));
    const int x = probe.captured(1).toInt(), y = probe.captured(2).toInt();
    const int width = probe.captured(3).toInt(), height = probe.captured(4).toInt();
    // No window manager on the virtual display: the frame is the window itself.
    QVERIFY2(qAbs(x - (width - 400) / 2) <= 1 && qAbs(y - (height - 500) / 2) <= 1, qPrintable(log));
}

QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
