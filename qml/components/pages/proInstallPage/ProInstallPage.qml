import QtQuick 2.15
import ".."
import "../keyboard.js" as Keyboard
import "../headings.js" as Headings

FocusScope {
    id: page

    property var golosFont
    property var unboundedFont
    property int windowHeight: 500
    readonly property string heading: Headings.CUSTOM_PATH
    readonly property alias headingAhead: pageFocus.headingAhead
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

    function goBack() {
        pageFocus.leave(Headings.WELCOME)
        moveButtonsDown()
        navigateBack()
    }

    // Escape does what the back button does (not an Escape held since before the page came in).
    Keys.onEscapePressed: function(event) {
        if (pageFocus.active && !event.isAutoRepeat && !Keyboard.isStale(event))
            goBack()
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
        textValue: page.heading
        unboundedFont: page.unboundedFont
    }

    // Above the path field's click catcher, which covers the whole page; declared first so that Tab
    // reaches it first, as it is read.
    BackButton {
        objectName: "backButton"
        x: 30
        y: 25
        z: 1
        golosFont: page.golosFont
        keyboardReachable: pageFocus.active
        onBackButtonClick: page.goBack()
    }

    ChoosePath {
        id: choosePathComponent
        objectName: "choosePathComponent"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 210
        golosFont: golosFont400
        installPath: installManager.getInstallPath()
        checkOnCreation: !page.madeAhead
        keyboardReachable: pageFocus.active
    }

    InstallButton {
        id: installBtn
        objectName: "installBtn"
        anchors.horizontalCenter: parent.horizontalCenter
        y: page.windowHeight + 100
        golosFont: page.golosFont
        keyboardReachable: pageFocus.active
        // A refused install brings the focus back here: the reason is read with the button.
        Accessible.description: choosePathComponent.problemSpoken
        onClicked: {
            pageFocus.leave(installManager.installHint)
            page.moveButtonsDown()
            oneShot.after(50, function() {
                // Nothing starts with a faulty path or a folder the engine cannot make; the button
                // comes back so the user can try again once the path is mended.
                if (choosePathComponent.hasError || !choosePathComponent.checkFolder()) {
                    installSlide.slideIn()
                    pageFocus.stay()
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
    PageFocus { id: pageFocus; page: page; mainControl: installBtn }

    Component.onCompleted: init()
    onVisibleChanged: if (visible) init()
}
