import QtQuick 2.15
import ".."

ErrorPageLayout {
    id: page

    signal retryInstall()

    illustration: "qrc:/assets/connectionError.png"
    illustrationY: 35
    heading: "Не удалось\nподключиться"
    headingY: 145
    // The no-break spaces keep short words on the line of the word after them.
    body: "Мы\u00A0не\u00A0смогли подключиться к\u00A0серверу\nобновлений, или\u00A0соединение было прервано.\n"
          + "Пожалуйста, проверьте настройки сети\nили\u00A0прокси-сервера."
    bodyY: 225
    firstButton: installBtn
    firstButtonY: 380
    secondButton: installSettingsBtn
    secondButtonY: 440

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

    ProxySettingsButton {
        id: installSettingsBtn
        objectName: "installSettingsBtn"
        anchors.horizontalCenter: parent.horizontalCenter
        y: page.windowHeight + 150
        golosFont: page.golosFont
        keyboardReachable: page.keyboardActive
        onClicked: oneShot.after(50, function() { winManager.openProxySettings() })
    }

    OneShot { id: oneShot }
}
