import QtQuick 2.15
import QtQuick.Window 2.15

// A window the size of the installer's, placed where the screen has no room for it: below and
// right of the screen's end. Reports where it stands once shown, then quits.
Window {
    width: 400
    height: 500
    x: Screen.desktopAvailableWidth - 100
    y: Screen.desktopAvailableHeight - 50
    visible: true

    Timer {
        interval: 500
        running: true
        onTriggered: {
            logger.logInfo("Probe", "window=" + x + "," + y + " area=" + Screen.desktopAvailableWidth + "x"
                           + Screen.desktopAvailableHeight)
            Qt.quit()
        }
    }
}
