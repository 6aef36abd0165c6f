// The whole flow in the real program's window against the local bootstrap service: the test points
// and clicks at the positions the pages put their buttons, as a user would, on the virtual display.
#include "isolated_user.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString kScreenGrab = QStringLiteral(KORVANE_HELPERS_DIR "/korvane_screen_grab");
const QString kServiceScript = QStringLiteral(KORVANE_SOURCE_DIR "/scripts/bootstrap-service.sh");

// Window positions of the buttons (centres) on the pages.
const QPoint kWelcomeInstall(200, 405);
const QPoint kWelcomeSettings(200, 457);
const QPoint kPathField(100, 240);
const QPoint kCustomInstall(200, 445);
// Inside the box under the path field that says why the folder cannot be used, right of its text.
const QPoint kFolderBox(360, 276);
const QPoint kRetry(200, 405);
const QPoint kOpenLauncher(200, 445);

QString run(const QString &program, const QStringList &arguments, int timeoutMs = 30000, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The local service, started by its script in a folder of its own; it stops itself when this test
// process ends.
class Service
{
public:
    bool start()
    {
        const QString output = run(QStringLiteral("bash"),
                                   {kServiceScript, QStringLiteral("start"), QStringLiteral("--dir"), m_dir.path(),
                                    QStringLiteral("--owner-pid"), QString::number(QCoreApplication::applicationPid())},
                                   120000);
        for (const QString &line : output.split(QLatin1Char('\n'))) {
            const int equals = line.indexOf(QLatin1Char('='));
            if (equals > 0)
                m_environment.insert(line.left(equals), line.mid(equals + 1));
        }
        return m_environment.contains(QStringLiteral("KORVANE_BOOTSTRAP_SERVICE"));
    }
    void stop() { script({QStringLiteral("stop")}); }
    void fault(const QStringList &what) { script(QStringList{QStringLiteral("fault")} + what); }
    QMap<QString, QString> environment() const { return m_environment; }
    ~Service() { stop(); }

private:
    void script(const QStringList &arguments)
    {
        run(QStringLiteral("bash"), QStringList{kServiceScript} + arguments.mid(0, 1)
                                        + QStringList{QStringLiteral("--dir"), m_dir.path()} + arguments.mid(1));
    }
    QTemporaryDir m_dir;
    QMap<QString, QString> m_environment;
};

// The installer's window on the display: found by the program's process id, clicked with xdotool.
class Window
{
public:
    bool find(qint64 pid)
    {
        m_id = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                               QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                               QString::number(pid)}, 30000).section(QLatin1Char('\n'), 0, 0);
        const QString geometry = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                                QStringLiteral("--shell"), m_id});
        const QRegularExpressionMatch x = QRegularExpression(QStringLiteral("X=(\\d+)")).match(geometry);
        const QRegularExpressionMatch y = QRegularExpression(QStringLiteral("Y=(\\d+)")).match(geometry);
        m_origin = QPoint(x.captured(1).toInt(), y.captured(1).toInt());
        return !m_id.isEmpty() && x.hasMatch() && y.hasMatch();
    }

    QString description() const { return QStringLiteral("id '%1' at %2,%3").arg(m_id).arg(m_origin.x()).arg(m_origin.y()); }

    QImage grab(const QString &file) const
    {
        run(kScreenGrab, {m_id, file});
        return QImage(file).convertToFormat(QImage::Format_RGB32);
    }

    // The first frame takes a moment (shaders are compiled); the pages time their animations from it.
    bool waitForFirstFrame(const QString &file) const
    {
        for (int i = 0; i < 200; ++i) {
            if (QFileInfo(file).size() > 20000 || (grab(file), QFileInfo(file).size() > 20000))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // Keys go to the window under the pointer (the display has no window manager to give focus).
    void key(const QString &keys) const
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
    }

    void type(const QString &text) const
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }

    void click(const QPoint &point) const
    {
        const QPoint at = m_origin + point;
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                                        QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    }

private:
    QString m_id;
    QPoint m_origin;
};

// Share of the window's pixels that are white.
double whiteShare(const QImage &image)
{
    int white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            white += qRed(pixel) > 235 && qGreen(pixel) > 235 && qBlue(pixel) > 235;
        }
    return image.isNull() ? 0 : double(white) / (image.width() * image.height());
}

} // namespace

class TestGuiFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void quickInstallToTheOpenLauncherButton();
    void downloadFailureThenRetry();
    void customInstallIntoFolderThatCannotBeMade();

private:
    // Starts the installer as a fresh user against the service and waits until its welcome page
    // has slid its buttons in.
    void startInstaller(IsolatedUser &user);
    bool waitForLog(IsolatedUser &user, const QString &line, int timeoutMs);
    void finishThroughTheOpenLauncherButton(IsolatedUser &user);
    void typePath(const QString &path);

    Service m_service;
    std::unique_ptr<QProcess> m_installer;
    Window m_window;
};

void TestGuiFlow::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs a display (the test suite runs under xvfb-run)");
    QVERIFY2(m_service.start(), "the local bootstrap service did not start");
}

void TestGuiFlow::startInstaller(IsolatedUser &user)
{
    QDir().mkpath(user.path(QStringLiteral("home/Desktop")));   // where the desktop shortcut goes
    QMap<QString, QString> environment = m_service.environment();
    // Animations on the clock on a display without vertical sync.
    environment.insert(QStringLiteral("QSG_RENDER_LOOP"), QStringLiteral("basic"));
    environment.insert(QStringLiteral("KORVANE_LAUNCHER_RECORD"), user.path(QStringLiteral("launcher-starts.log")));
    environment.insert(QStringLiteral("KORVANE_LAUNCHER_LIFETIME"), QStringLiteral("5"));
#if defined(__SANITIZE_ADDRESS__)
    // The window's GL driver is unloaded before the leak report, so what it keeps cannot be named
    // or suppressed, and the report would turn the exit code into 1. Memory errors are still caught.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
#endif
    m_installer = user.start(QStringLiteral(KORVANE_INSTALLER_PATH), {}, environment);
    QVERIFY(m_installer->waitForStarted());
    QVERIFY2(m_window.find(m_installer->processId()), qPrintable(QStringLiteral("no installer window for pid %1: %2")
                                                                  .arg(m_installer->processId())
                                                                  .arg(m_window.description())));
    QVERIFY(m_window.waitForFirstFrame(user.path(QStringLiteral("first-frame.png"))));
    // The install button slides up from below the window and rests with its top edge at y = 380: it
    // is in place once its blue reaches that edge and nothing of it is above. A busy machine draws
    // the slide late, so the frames say when, not the animation's duration.
    const auto isBlue = [](QRgb pixel) { return qRed(pixel) < 40 && qAbs(qGreen(pixel) - 102) <= 12 && qBlue(pixel) > 230; };
    const auto installButtonAtRest = [&](const QImage &image) {
        const int x = kWelcomeInstall.x() - 90;
        return !image.isNull() && isBlue(image.pixel(x, 381)) && !isBlue(image.pixel(x, 376));
    };
    QImage welcome;
    QElapsedTimer sliding;
    sliding.start();
    do {
        QTest::qWait(50);
        welcome = m_window.grab(user.path(QStringLiteral("welcome.png")));
    } while (!installButtonAtRest(welcome) && sliding.elapsed() < 30000);
    QVERIFY2(installButtonAtRest(welcome), "the welcome page's install button did not come to rest");
    // Run again where the driver offers only an old OpenGL: the flows on the software renderer.
    const QString renderer = qEnvironmentVariable("KORVANE_EXPECTED_RENDERER", QStringLiteral("OpenGL"));
    QVERIFY2(user.log().contains(QStringLiteral("[INFO ] [Installer] Scene renderer: %1 (").arg(renderer)),
             qPrintable(user.log()));
}

bool TestGuiFlow::waitForLog(IsolatedUser &user, const QString &line, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (user.log().contains(line))
            return true;
        QTest::qWait(100);
    }
    return false;
}

// The completion screen: white over the window; its open-launcher button starts the launcher and
// ends the program at once.
void TestGuiFlow::finishThroughTheOpenLauncherButton(IsolatedUser &user)
{
    // Waits for the white screen with the button slid in: its faint grey ground at its left end.
    QImage screen;
    QElapsedTimer timer;
    timer.start();
    const auto buttonShown = [](const QImage &image) {
        const QRgb pixel = image.pixel(kOpenLauncher.x() - 75, kOpenLauncher.y());
        return qAbs(qRed(pixel) - 242) <= 4 && qAbs(qGreen(pixel) - 242) <= 4 && qAbs(qBlue(pixel) - 242) <= 4;
    };
    do {
        QTest::qWait(200);
        screen = m_window.grab(user.path(QStringLiteral("completion.png")));
    } while (!(whiteShare(screen) > 0.5 && buttonShown(screen)) && timer.elapsed() < 30000);
    // Blue stars scroll over the white, the heading and the button are dark: most of it is white.
    QVERIFY2(whiteShare(screen) > 0.5, qPrintable(QStringLiteral("no white completion screen: %1 white")
                                                       .arg(whiteShare(screen))));
    QVERIFY2(buttonShown(screen), "no open-launcher button");
    QTest::qWait(300);   // the rest of its slide
    m_window.click(kOpenLauncher);
    QVERIFY2(m_installer->waitForFinished(10000), "the program did not end after the open-launcher button");
    QCOMPARE(m_installer->exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(readTextFile(user.path(QStringLiteral("launcher-starts.log"))).startsWith("started pid="),
                             5000);

    const QString log = user.log();
    const QRegularExpressionMatch target =
        QRegularExpression(QStringLiteral("Target installation path set to: (.*)")).match(log);
    QVERIFY(target.hasMatch());
    const QString folder = target.captured(1).trimmed();
    for (const char *file : {"bootstrap/bin/java.exe", "Korvane.exe", "Updater.exe"})
        QVERIFY2(QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(file)), file);
    QVERIFY(log.contains(QStringLiteral("[INFO ] [InstallManager] Installation finished successfully.")));
}

void TestGuiFlow::quickInstallToTheOpenLauncherButton()
{
    IsolatedUser user;
    startInstaller(user);
    m_window.click(kWelcomeInstall);
    QVERIFY2(waitForLog(user, QStringLiteral("Installation finished successfully."), 60000), qPrintable(user.log()));
    finishThroughTheOpenLauncherButton(user);
    const QStringList errors = user.log().split(QLatin1Char('\n')).filter(QStringLiteral("[ERROR]"));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
}

// A damaged package is refused (digest mismatch): the download error page; once the service sends
// the right file again, its retry button resumes the installation to its end.
void TestGuiFlow::downloadFailureThenRetry()
{
    m_service.fault({QStringLiteral("corrupt-file"), QStringLiteral("package")});
    IsolatedUser user;
    startInstaller(user);
    m_window.click(kWelcomeInstall);
    QVERIFY2(waitForLog(user, QStringLiteral("MD5 mismatch"), 60000), qPrintable(user.log()));
    m_service.fault({QStringLiteral("none")});
    // The error page fades in and slides its buttons in; on a busy machine that can take longer than
    // its animations say, so press again until the retry is under way.
    QElapsedTimer pressing;
    pressing.start();
    do {
        QTest::qWait(100 + 600 + 300);
        m_window.click(kRetry);
    } while (!waitForLog(user, QStringLiteral("Retrying all failed or incomplete tasks..."), 2000)
             && pressing.elapsed() < 30000);
    QVERIFY2(waitForLog(user, QStringLiteral("Installation finished successfully."), 60000), qPrintable(user.log()));
    QCOMPARE(user.log().count(QStringLiteral("Retrying all failed or incomplete tasks...")), 1);
    finishThroughTheOpenLauncherButton(user);
}

// Replaces the custom page's path with a typed one.
void TestGuiFlow::typePath(const QString &path)
{
    m_window.click(kPathField);
    m_window.key(QStringLiteral("ctrl+a"));
    m_window.key(QStringLiteral("BackSpace"));
    m_window.type(path);
}

// A path through a file: the custom page asks the engine at the press, stays and says why in its
// box; with a folder that can be made the same button installs there.
void TestGuiFlow::customInstallIntoFolderThatCannotBeMade()
{
    IsolatedUser user;
    const QString file = user.path(QStringLiteral("home/afile"));
    QVERIFY(writeFile(file));
    startInstaller(user);
    m_window.click(kWelcomeSettings);
    QTest::qWait(100 + 600 + 300);   // the page's fade and its button's slide
    typePath(file + QStringLiteral("/Korvane"));
    QTest::qWait(300);
    m_window.click(kCustomInstall);
    QVERIFY2(waitForLog(user, QStringLiteral("is a file, not a folder"), 10000), qPrintable(user.log().right(2500)));
    QImage screen;
    QElapsedTimer timer;
    timer.start();
    do {
        QTest::qWait(200);
        screen = m_window.grab(user.path(QStringLiteral("refused.png")));
    } while (screen.pixel(kFolderBox) != qRgb(0x4b, 0x29, 0x2a) && timer.elapsed() < 10000);
    QCOMPARE(QColor(screen.pixel(kFolderBox)).name(), QStringLiteral("#4b292a"));
    QVERIFY2(!user.log().contains(QStringLiteral("Started pro install")), qPrintable(user.log().right(2500)));

    QTest::qWait(600);   // the button slides back in
    typePath(user.path(QStringLiteral("home/Games/Korvane")));
    QTest::qWait(300);
    m_window.click(kCustomInstall);
    QVERIFY2(waitForLog(user, QStringLiteral("Started pro install"), 10000), qPrintable(user.log().right(2500)));
    // The engine's last step before the completion screen (a custom install asks for the shortcuts next).
    QVERIFY2(waitForLog(user, QStringLiteral("Registered 'Korvane' for current user"), 60000),
             qPrintable(user.log().right(2500)));
    QVERIFY(QFileInfo::exists(user.path(QStringLiteral("home/Games/Korvane/Korvane.exe"))));
    QVERIFY(!QFileInfo::exists(file + QStringLiteral("/Korvane")));
    m_installer->kill();
    m_installer->waitForFinished();
}

QTEST_MAIN(TestGuiFlow)
#include "tst_gui_flow.moc"
