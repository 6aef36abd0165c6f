#pragma once

#include <QString>

class QWindow;

namespace platform {
class DisplayProbe;
}

namespace startup {

// Before the application object: where the window with its title bar would not fit the primary
// screen's work area at the system's display scaling, sets Qt's global scale factor
// (QT_SCALE_FACTOR) so that the window is drawn smaller and fits. Returns the line to log then, or
// an empty string when the window fits as it is (or the user set the factor).
QString scaleWindowToFitPrimaryScreen(platform::DisplayProbe &probe);

// Takes that factor out of the environment again once the application object has read it, so that
// the programs the installer starts scale as the system says.
void forgetWindowScale();

// Moves a shown window whose frame does not lie wholly in its screen's available area (the screen
// without the taskbar) into that area, so that no control ends up off the screen or under the
// taskbar; a window that lies inside stays where the system put it.
void keepWindowOnScreen(QWindow &window);

} // namespace startup
