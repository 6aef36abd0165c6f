import QtQuick 2.15
import ".."

Item {
    id: page

    property var golosFont
    property var unboundedFont
    property int windowHeight: 500
    // Made before it is shown: the path is checked by `shown()` instead of at creation.
    property bool madeAhead: false

    signal startProInstall()
    signal navigateBack()

    function shown() {
        if (madeAhead)
            choosePathComponent.checkEnginePath()
    }

    function init() {
        installSlide.slideIn()
    }

    function moveButtonsDown() {
        installSlide.slideOut()
    }

    FontLoader {
        id: golosFont400
        source: "qrc:/assets/GolosText-VariableFont_wght.ttf"
    }

    AppLogo {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 30
    }

    TopText {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 85
        textValue: "Выберите папку\nдля установки"
        unboundedFont: page.unboundedFont
    }

    ChoosePath {
        id: choosePathComponent
        objectName: "choosePathComponent"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 210
        golosFont: golosFont400
        installPath: installManager.getInstallPath()
        checkOnCreation: !page.madeAhead
    }

    // Declared after the path field: the field's click catcher covers the whole page beneath
    // everything declared later.
    BackButton {
        objectName: "backButton"
        x: 30
        y: 25
        golosFont: page.golosFont
        onBackButtonClick: {
            page.moveButtonsDown()
            page.navigateBack()
        }
    }

    InstallButton {
        id: installBtn
        objectName: "installBtn"
        anchors.horizontalCenter: parent.horizontalCenter
        y: page.windowHeight + 100
        golosFont: page.golosFont
        onClicked: {
            page.moveButtonsDown()
            oneShot.after(50, function() {
                // Nothing starts with a faulty path; the button comes back so the user can
                // try again once the path is mended.
                if (choosePathComponent.hasError) {
                    installSlide.slideIn()
                    return
                }
                installManager.setInstallPath(choosePathComponent.installPath)
                installManager.startInstall(false)
                page.startProInstall()
            })
        }
    }

    ButtonSlide { id: installSlide; button: installBtn; restY: 420; hiddenY: page.windowHeight + 100 }
    OneShot { id: oneShot }

    Component.onCompleted: init()
    onVisibleChanged: if (visible) init()
}
