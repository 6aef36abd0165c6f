#pragma once

#include <QString>

#include <functional>
#include <optional>

class QQuickWindow;

namespace startup {

// Picks the renderer of the scene before any window exists: OpenGL when the machine can create an
// OpenGL 2.0 (or newer) context and make it current on a window, otherwise Qt Quick's software
// renderer; QT_QUICK_BACKEND=software asks for the latter, and so does a copy whose OpenGL window
// failed when it starts this one. Logs which one and why. Needs the application object; call it
// before the first Qt Quick window is made.
void chooseSceneRenderer();

// The reason a copy whose OpenGL window failed handed to this one, as one line of printable text,
// removed from the environment so that no program started later inherits it.
QString takeOpenGlWindowFailure();

// True when the scene is drawn by Qt Quick's software renderer.
bool onSoftwareRenderer();

// Calls onFailure with the reason when the window cannot create its graphics context (a driver
// that passed the probe but fails the window), in place of Qt's error box and abort.
void watchForRendererFailure(QQuickWindow &window, std::function<void(const QString &failure)> onFailure);

// Runs this program again, with its arguments and standard streams, on the software renderer,
// telling the new copy why, and waits for it to end. Closes the log first: the new copy moves it
// aside as an earlier run's. Returns the new copy's exit code, or nothing when it could not start.
std::optional<int> runAgainOnSoftwareRenderer(const QString &failure);

} // namespace startup
