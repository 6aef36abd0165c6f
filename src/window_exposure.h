#pragma once

#include <QObject>

class QWindow;

namespace startup {

// Keeps the scene's root window property "exposed" equal to whether anything of the window can be
// seen: false while it is minimised, unmapped or, where the window system says so, fully covered;
// and tells the scene of the user's input (its `noteActivity()`, where it has one). The scene's
// endless animations rest while nobody sees the window or nothing happened for a while, so an
// unwatched window draws and computes nothing.
class WindowExposure : public QObject
{
public:
    explicit WindowExposure(QWindow &window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();

    QWindow &m_window;
    bool m_takesActivity = false;
};

} // namespace startup
