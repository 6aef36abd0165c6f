import QtQuick 2.15
import QtQuick.Controls 2.15
import "components"

ApplicationWindow {
    id: window
    width: 400
    height: 500
    minimumWidth: 400
    maximumWidth: 400
    minimumHeight: 500
    maximumHeight: 500
    visible: true
    title: "Установщик Korvane"
    color: "#191C20"

    onClosing: function(close) {
        if (!installManager.canSafelyClose) {
            close.accepted = false
            return
        }
        logger.logInfo("MainWindow", "Window is safe to close")
    }

    BackgroundImage {
        id: imageBg
        anchors.fill: parent
    }
}
