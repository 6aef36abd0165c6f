#include "window_placement.h"

#include "logger.h"
#include "rules/window_placement.h"

#include <QScreen>
#include <QWindow>

namespace startup {

void keepWindowOnScreen(QWindow &window)
{
    if (!window.screen())
        return;
    const QRect frame = window.frameGeometry();
    const QRect available = window.screen()->availableGeometry();
    const QPoint placed = rules::placeFrameInArea(frame, available);
    if (placed == frame.topLeft())
        return;
    window.setFramePosition(placed);
    LOG_INFO("Installer", QStringLiteral("Window moved into the screen's free area %1x%2+%3+%4: its frame %5x%6 from %7,%8 to %9,%10")
                              .arg(available.width()).arg(available.height()).arg(available.x()).arg(available.y())
                              .arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y())
                              .arg(placed.x()).arg(placed.y()));
}

} // namespace startup
