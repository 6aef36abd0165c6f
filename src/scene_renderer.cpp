#include "scene_renderer.h"

#include "logger.h"
#include "rules/scene_renderer.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSurfaceFormat>
#include <QWindow>

#include <cstdlib>

namespace startup {
namespace {

// Set by a copy whose OpenGL window failed for the copy it starts; the value is the reason. Read
// once and removed, so that the launcher and the elevated copy do not inherit it.
const char kOpenGlWindowFailureVariable[] = "KORVANE_OPENGL_WINDOW_FAILED";

QString glString(QOpenGLFunctions *functions, GLenum name)
{
    const auto *text = reinterpret_cast<const char *>(functions->glGetString(name));
    return text ? QString::fromLatin1(text) : QString();
}

// What the scene's window would get: a native window of the same kind (an OpenGL surface, never
// shown) and a context in the format Qt Quick asks for.
rules::GraphicsProbe probeOpenGl()
{
    rules::GraphicsProbe probe;
    QWindow window;
    window.setSurfaceType(QSurface::OpenGLSurface);
    window.setFormat(QSurfaceFormat::defaultFormat());
    window.create();
    QOpenGLContext context;
    context.setFormat(window.requestedFormat());
    probe.contextCreated = window.handle() && context.create();
    if (!probe.contextCreated)
        return probe;
    probe.madeCurrent = context.makeCurrent(&window);
    if (!probe.madeCurrent)
        return probe;
    probe.version = glString(context.functions(), GL_VERSION);
    probe.renderer = glString(context.functions(), GL_RENDERER);
    context.doneCurrent();
    return probe;
}

// A copy whose restarted copy crashed ends with the code of a failure not listed among the others.
const int kUnlistedFailureExitCode = -1;

} // namespace

QString takeOpenGlWindowFailure()
{
    // Anything may be in the environment: the reason is logged as one line of printable text.
    const QString failure = rules::oneLineReason(qEnvironmentVariable(kOpenGlWindowFailureVariable));
    qunsetenv(kOpenGlWindowFailureVariable);
    return failure;
}

void chooseSceneRenderer()
{
    rules::GraphicsProbe probe;
    probe.backendVariable = qEnvironmentVariable("QT_QUICK_BACKEND");
    probe.openGlWindowFailure = takeOpenGlWindowFailure();
    if (!rules::softwareRequested(probe.backendVariable) && probe.openGlWindowFailure.isEmpty()) {
        const QString asked = probe.backendVariable;
        probe = probeOpenGl();
        probe.backendVariable = asked;
    }
    const rules::SceneRendererChoice choice = rules::chooseSceneRenderer(probe);
    if (choice.software) {
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        LOG_INFO("Installer", QStringLiteral("Scene renderer: software (%1)").arg(choice.reason));
    } else {
        LOG_INFO("Installer", QStringLiteral("Scene renderer: OpenGL (%1)").arg(choice.reason));
    }
}

bool onSoftwareRenderer()
{
    return QQuickWindow::sceneGraphBackend() == QLatin1String("software");
}

void watchForRendererFailure(QQuickWindow &window, std::function<void(const QString &failure)> onFailure)
{
    // Qt shows its own box and aborts only when nothing is connected to this signal. Its message
    // goes on with advice about drivers and libraries for a user; the first line says what failed.
    QObject::connect(&window, &QQuickWindow::sceneGraphError, QCoreApplication::instance(),
                     [onFailure = std::move(onFailure)](QQuickWindow::SceneGraphError, const QString &message) {
                         const QString firstLine = message.section(QLatin1Char('\n'), 0, 0).trimmed();
                         onFailure(firstLine.isEmpty() ? QStringLiteral("no graphics context") : firstLine);
                     });
}

std::optional<int> runAgainOnSoftwareRenderer(const QString &failure)
{
    LOG_WARN("Installer", QStringLiteral("Scene renderer: the OpenGL window failed (%1); starting again on the software renderer")
                              .arg(failure));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kOpenGlWindowFailureVariable), failure);
    QProcess copy;
    copy.setProgram(QCoreApplication::applicationFilePath());
    copy.setArguments(QCoreApplication::arguments().mid(1));
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::ForwardedChannels);
    copy.setInputChannelMode(QProcess::ForwardedInputChannel);
    Logger::instance(true).closeFile();
    copy.start();
    if (!copy.waitForStarted(-1))
        return std::nullopt;
    copy.waitForFinished(-1);
    // EXIT_FAILURE would read as "already installed".
    return copy.exitStatus() == QProcess::NormalExit ? copy.exitCode() : kUnlistedFailureExitCode;
}

} // namespace startup
