#pragma once

#include <QString>

namespace rules {

// What is known about the machine's graphics before the window exists.
struct GraphicsProbe {
    QString backendVariable;      // QT_QUICK_BACKEND as set (empty: not set)
    QString openGlWindowFailure;  // why the copy that started this one could not draw on OpenGL
    bool contextCreated = false;  // an OpenGL context could be created for a window
    bool madeCurrent = false;     // ... and made current on it
    QString version;              // GL_VERSION as the driver reports it
    QString renderer;             // GL_RENDERER
};

struct SceneRendererChoice {
    bool software = false;
    QString reason;
};

// The oldest OpenGL the scene's renderer works with.
inline constexpr int kMinimumOpenGlMajor = 2;
inline constexpr int kMinimumOpenGlMinor = 0;

// True when QT_QUICK_BACKEND asks for Qt Quick's software renderer ("software" or its older name
// "softwarecontext"); no probe is needed then.
bool softwareRequested(const QString &backendVariable);

// A reason handed over from another process as it may be logged: its first line, without control
// characters, at most 200 characters long, so that it can never forge a log line.
QString oneLineReason(const QString &text);

// The major and minor version at the start of a GL_VERSION string ("4.5 (Core Profile) Mesa 22.3.6",
// "1.1.0"); false when it does not start with one.
bool parseOpenGlVersion(const QString &version, int *major, int *minor);

// OpenGL when a context of version 2.0 or newer could be created and made current; otherwise, when
// the software renderer is asked for, or when the copy that started this one could not draw its
// window on OpenGL, Qt Quick's software renderer. The reason is for the log.
SceneRendererChoice chooseSceneRenderer(const GraphicsProbe &probe);

} // namespace rules
