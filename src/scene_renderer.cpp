#include "scene_renderer.h"

#include "logger.h"
#include "rules/scene_renderer.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSurfaceFormat>
#include <QWindow>

namespace startup {
namespace {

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

} // namespace

void chooseSceneRenderer()
{
    rules::GraphicsProbe probe;
    probe.backendVariable = qEnvironmentVariable("QT_QUICK_BACKEND");
    if (!rules::softwareRequested(probe.backendVariable)) {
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

} // namespace startup
