import QtQuick 2.15
import ".."
import "../headings.js" as Headings

FocusScope {
    id: page

    property var golosFont
    property var unboundedFont
    property int windowHeight: 500
    readonly property string heading: Headings.WELCOME
    readonly property alias headingAhead: pageFocus.headingAhead

    signal startQuickInstall()
    signal goToInstallSettings()

    function init() {
        installSlide.slideIn()
        settingsSlide.slideIn()
    }

    function moveButtonsDown() {
        installSlide.slideOut()
        settingsSlide.slideOut()
    }

    AppLogo {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 30
    }

    TopText {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 85
        textValue: page.heading
        unboundedFont: page.unboundedFont
    }

    InstallButton {
        id: installBtn
        objectName: "installBtn"
        anchors.horizontalCenter: parent.horizontalCenter
        y: page.windowHeight + 100
        golosFont: page.golosFont
        keyboardReachable: pageFocus.active
        onClicked: {
            pageFocus.leave(installManager.installHint)
            page.moveButtonsDown()
            oneShot.after(50, function() {
                page.startQuickInstall()
                particleBg.stopEmitters()
                fadeOutAnimation.start()
                installManager.startInstall(true)
            })
        }
    }

    SettingsButton {
        id: installSettingsBtn
        objectName: "installSettingsBtn"
        anchors.horizontalCenter: parent.horizontalCenter
        y: page.windowHeight + 150
        golosFont: page.golosFont
        keyboardReachable: pageFocus.active
        onClicked: {
            pageFocus.leave(Headings.CUSTOM_PATH)
            page.moveButtonsDown()
            oneShot.after(50, function() {
                page.goToInstallSettings()
                glowPulseAnimation.stop()
                fadeOutAnimation.start()
            })
        }
    }

    ButtonSlide { id: installSlide; button: installBtn; restY: 380; hiddenY: page.windowHeight + 100 }
    ButtonSlide { id: settingsSlide; button: installSettingsBtn; restY: 440; hiddenY: page.windowHeight + 150 }
    OneShot { id: oneShot }
    PageFocus { id: pageFocus; page: page; mainControl: installBtn }

    Component.onCompleted: init()
    onVisibleChanged: if (visible) init()
}
