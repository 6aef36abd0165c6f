import QtQuick 2.15
import ".."

ErrorPageLayout {
    id: page

    signal retryInstall()

    illustration: "qrc:/assets/storageError.png"
    illustrationY: 35
    heading: "Недостаточно места"
    headingY: 160
    body: "Для нормальной установки и последующей\nработы лаунчера требуется минимум 3 ГБ\nсвободного места на диске."
    bodyY: 200
    firstButton: installBtn
    firstButtonY: 430

    RetryButton {
        id: installBtn
        objectName: "installBtn"
        anchors.horizontalCenter: parent.horizontalCenter
        y: page.windowHeight + 100
        golosFont: page.golosFont
        keyboardReachable: page.keyboardActive
        Accessible.description: page.spoken
        onClicked: {
            page.leave()
            page.moveButtonsDown()
            oneShot.after(50, function() { page.retryInstall() })
        }
    }

    OneShot { id: oneShot }
}
