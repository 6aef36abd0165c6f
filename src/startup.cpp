#include "startup.h"

#include "existing_installation.h"
#include "install_manager.h"
#include "logger.h"
#include "platform/display_probe.h"
#include "platform/instance_guard.h"
#include "platform/message_box.h"
#include "qt_message_log.h"
#include "rules/command_line.h"
#include "rules/install_location.h"
#include "scene_renderer.h"
#include "setup_runs_cleanup.h"
#include "unattended_run.h"
#include "win_manager.h"
#include "window_exposure.h"
#include "window_placement.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlError>
#include <QQuickWindow>
#include <QtDebug>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace startup {
namespace {

QStringList argumentList(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The received arguments plus the platform options of this build. Windows gets dark window
// frames from its platform plugin; other platforms have no such plugin, and naming one would
// make Qt abort, so nothing is added there.
std::vector<char *> applicationArguments(int argc, char **argv)
{
    std::vector<char *> vector(argv, argv + argc);
#ifdef Q_OS_WIN
    static char platformOption[] = "-platform";
    static char platformValue[] = "windows:darkmode=1";
    vector.push_back(platformOption);
    vector.push_back(platformValue);
#endif
    vector.push_back(nullptr);
    return vector;
}

// The window's own title: the error box speaks for the window that could not open.
const std::wstring kErrorBoxTitle = L"Установщик Korvane";

// Says why the scene at that address could not be created: a log line naming the first error
// the engine reported, and the system's error box for the user.
void reportSceneFailure(const QUrl &address, const QString &firstError)
{
    const QString reason = firstError.isEmpty() ? QStringLiteral("no error was reported") : firstError;
    LOG_ERROR("Installer", QStringLiteral("Failed to create the window %1: %2").arg(address.toString(), reason));
    const QString text = QStringLiteral("Не удалось открыть окно установщика.\n\n") + reason;
    platform::showErrorMessage(kErrorBoxTitle, text.toStdWString());
}

// Ends the event loop with -1 when the root object of the scene at that address is not created,
// after saying why.
void installLoadGuard(QQmlApplicationEngine &engine, const QUrl &address)
{
    // The engine reports a document's errors just before it reports the missing object.
    auto firstError = std::make_shared<QString>();
    QObject::connect(&engine, &QQmlEngine::warnings, QCoreApplication::instance(),
                     [firstError](const QList<QQmlError> &warnings) {
                         if (firstError->isEmpty() && !warnings.isEmpty())
                             *firstError = warnings.first().toString();
                     });
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreated, QCoreApplication::instance(),
        [address, firstError](QObject *object, const QUrl &createdAddress) {
            if (object || createdAddress != address)
                return;
            reportSceneFailure(address, *firstError);
            QCoreApplication::exit(-1);
        },
        Qt::QueuedConnection);
}

// Qt cannot go on once a window's graphics context has failed: the renderer is fixed for the life
// of the process, and Qt's own loops are left without a context (some crash if allowed to go on).
// The failure comes as the window is first shown, before anything is downloaded. So this copy gives
// way, never returning to Qt: its window goes, then the single-instance guard, so that a new copy on
// the software renderer takes over at once. This copy waits for the new one and ends with its exit
// code, as whoever started the installer waits for this one (the one-file release then removes the
// folder the program runs from).
[[noreturn]] void giveWayAfterRendererFailure(const QString &failure, QQuickWindow &window, const QUrl &address,
                                              std::unique_ptr<platform::InstanceGuard> &guard)
{
    if (!onSoftwareRenderer()) {
        window.destroy();
        guard.reset();
        const std::optional<int> exitCode = runAgainOnSoftwareRenderer(failure);
        if (exitCode)
            std::_Exit(*exitCode);
    }
    reportSceneFailure(address, failure);
    std::_Exit(EXIT_FAILURE);
}

int showScene(QQmlApplicationEngine &engine, const QUrl &address, std::unique_ptr<platform::InstanceGuard> &guard)
{
    installLoadGuard(engine, address);
    engine.load(address);
    for (QObject *root : engine.rootObjects()) {
        if (auto *window = qobject_cast<QQuickWindow *>(root)) {
            watchForRendererFailure(*window, [window, address, &guard](const QString &failure) {
                giveWayAfterRendererFailure(failure, *window, address, guard);
            });
            // A window shown at creation has its frame by now; the system may have put part of it
            // off the screen's free area (a large display scaling, a cascade of earlier windows).
            keepWindowOnScreen(*window);
            new WindowExposure(*window);
        }
    }
    return QGuiApplication::exec();
}

int runInteractive(int argc, char **argv, const SceneAddresses &scenes)
{
    std::vector<char *> vector = applicationArguments(argc, argv);
    int count = static_cast<int>(vector.size()) - 1;

    qputenv("QML_DISABLE_DISK_CACHE", "1");

    // Before the application object, whose platform plugin may already have something to say.
    QtMessageLog qtMessages;
    // When the user's session ends, Qt would otherwise close the window and cancel the log-off or
    // shut-down if the window refuses; the installer never holds a session up, and what it has
    // downloaded so far stays on disk for the next start.
    QGuiApplication::setFallbackSessionManagementEnabled(false);
    const QString scaledToFit = scaleWindowToFitPrimaryScreen(*platform::createDisplayProbe());
    // Declared in construction order; destroyed in reverse, which is the teardown order.
    QGuiApplication app(count, vector.data());
    if (!scaledToFit.isEmpty())
        forgetWindowScale();

    std::unique_ptr<platform::InstanceGuard> guard = platform::createInstanceGuard(kInstanceKey);
    if (!guard->acquire())
        return 0;

    QGuiApplication::setApplicationName(QStringLiteral("KorvaneInstaller"));
    QGuiApplication::setWindowIcon(QIcon(kWindowIconPath));

    auto winManager = std::make_shared<WinManager>();
    qtMessages.startLogging();
    // Beside the window, not before it.
    const SetupRunsCleanup setupRunsCleanup(rules::programArguments(QCoreApplication::arguments()).setupFile,
                                            QCoreApplication::applicationDirPath());
    if (!scaledToFit.isEmpty())
        LOG_INFO("Installer", scaledToFit);
    // Before the organisation name is set: the default installation folder depends on it.
    std::unique_ptr<InstallManager> installManager = std::make_unique<InstallManager>(nullptr, winManager);
    std::unique_ptr<QQmlApplicationEngine> engine;

    if (winManager->isWindowsVersionUnsupported()) {
        LOG_ERROR("Installer", "Windows version is older than Windows 10 1803.");
        chooseSceneRenderer();
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->rootContext()->setContextProperty(QStringLiteral("logger"), &Logger::instance(true));
        return showScene(*engine, scenes.unsupported, guard);
    }

    if (checkExistingInstallation(*winManager) != ExistingInstallationOutcome::GoOn)
        return 1;

    QGuiApplication::setOrganizationName(QStringLiteral("Zentrova"));
    QGuiApplication::setOrganizationDomain(kOrganizationDomain);

    chooseSceneRenderer();
    engine = std::make_unique<QQmlApplicationEngine>();
    QQmlContext *context = engine->rootContext();
    context->setContextProperty(QStringLiteral("installManager"), installManager.get());
    context->setContextProperty(QStringLiteral("winManager"), winManager.get());
    context->setContextProperty(QStringLiteral("logger"), &Logger::instance(true));
    return showScene(*engine, scenes.main, guard);
}

} // namespace

int run(int argc, char **argv, const SceneAddresses &scenes)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
#ifdef Q_OS_WIN
    // Windows' display scaling as the user set it: rounded to a whole number, 150 % would double the
    // window and 125 % leave it at its unscaled size. (X11 derives its factor from the screen's
    // physical size, where a virtual display's 100 dpi would make 1.04; there it stays rounded.)
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
#endif

    const QStringList arguments = argumentList(argc, argv);
    // The 8-bit list only tells the modes apart; the unattended run reads its options again from
    // the wide command line (a folder name may not survive the ANSI code page).
    const rules::UnattendedOptions options
        = rules::parseUnattendedOptions(rules::programArguments(arguments).arguments, kWindowsPaths);
    if (options.quiet || options.help || !options.error.isEmpty()) {
        // No window here: a reason handed over for one is dropped, not passed on to the launcher.
        takeOpenGlWindowFailure();
        return runUnattended(argc, argv);
    }
    return runInteractive(argc, argv, scenes);
}

} // namespace startup
