#include "window_exposure.h"

#include <QEvent>
#include <QMetaObject>
#include <QVariant>
#include <QWindow>

namespace startup {

WindowExposure::WindowExposure(QWindow &window)
    : QObject(&window)
    , m_window(window)
{
    window.installEventFilter(this);
}

// The window system's expose events come before the window handles them, with isExposed() already
// telling the new state; a minimised window on some systems only changes its state.
bool WindowExposure::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &m_window)
        return false;
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::WindowStateChange:
        // Later, from the event loop: the scene is not run from inside the window system's calls
        // (a window taken down after its graphics failed never returns to the loop at all).
        QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return false;
}

void WindowExposure::update()
{
    const bool exposed = m_window.isExposed() && m_window.windowState() != Qt::WindowMinimized;
    if (m_window.property("exposed").toBool() != exposed)
        m_window.setProperty("exposed", exposed);
}

} // namespace startup
