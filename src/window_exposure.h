#pragma once

#include <QObject>

class QWindow;

namespace startup {

// Keeps the scene's root window property "exposed" equal to whether anything of the window can be
// seen: false while it is minimised, unmapped or, where the window system says so, fully covered.
// The scene's endless animations rest while nobody sees the window, so an unwatched window draws
// and computes nothing.
class WindowExposure : public QObject
{
public:
    explicit WindowExposure(QWindow &window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();

    QWindow &m_window;
};

} // namespace startup
