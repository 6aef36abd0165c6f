#pragma once

namespace startup {

// Picks the renderer of the scene before any window exists: OpenGL when the machine can create an
// OpenGL 2.0 (or newer) context and make it current on a window, otherwise Qt Quick's software
// renderer; QT_QUICK_BACKEND=software asks for the latter. Logs which one and why. Needs the
// application object; call it before the first Qt Quick window is made.
void chooseSceneRenderer();

} // namespace startup
