#include "window_exposure.h"

#include <QEvent>
#include <QVariant>
#include <QWindow>

namespace startup {

WindowExposure::WindowExposure(QWindow &window) : QObject(&window), m_window(window)
{
    window.installEventFilter(this);
}

// The window system's expose events come before the window handles them, with isExposed() already
// telling the new state; a minimised window on some systems only changes its state.
bool WindowExposure::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_window && (event->type() == QEvent::Expose || event->type() == QEvent::WindowStateChange))
        update();
    return false;
}

void WindowExposure::update()
{
    const bool exposed = m_window.isExposed() && m_window.windowState() != Qt::WindowMinimized;
    if (m_window.property("exposed").toBool() != exposed)
        m_window.setProperty("exposed", exposed);
}

} // namespace startup
