import QtQuick 2.15
import ".."

ErrorPageLayout {
    id: page

    signal retryFirewallCall()
    signal skipFirewall()

    illustration: "qrc:/assets/firewallError.png"
    illustrationY: 25
    heading: "Разрешите доступ\nв интернет"
    headingY: 145
    body: "Нажмите Разрешить, чтобы Korvane\nполучил доступ в Интернет и работал\nкорректно."
    bodyY: 225
    firstButton: installBtn
    firstButtonY: 380
    secondButton: skipBtn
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
            Qt.callLater(function() { page.retryFirewallCall() })
        }
    }

    SkipButton {
        id: skipBtn
        objectName: "skipBtn"
        anchors.horizontalCenter: parent.horizontalCenter
        y: page.windowHeight + 150
        golosFont: page.golosFont
        keyboardReachable: page.keyboardActive
        onClicked: {
            page.leave()
            Qt.callLater(function() { page.skipFirewall() })
        }
    }
}
