#pragma once

class QWindow;

namespace startup {

// Moves a shown window whose frame does not lie wholly in its screen's available area (the screen
// without the taskbar) into that area, so that no control ends up off the screen or under the
// taskbar; a window that lies inside stays where the system put it.
void keepWindowOnScreen(QWindow &window);

} // namespace startup
