import QtQuick 2.15
import ".."

// What the three error pages share: an illustration, a heading, a body text and one or two buttons
// that slide in from below the window.
FocusScope {
    id: page

    property var golosFont
    property var unboundedFont
    property int windowHeight: 500

    property alias illustration: image.source
    property alias illustrationY: image.y
    property alias heading: topText.textValue
    property alias headingY: topText.y
    property alias body: bodyText.text
    property alias bodyY: bodyText.y
    property Item firstButton
    property real firstButtonY
    property Item secondButton
    property real secondButtonY
    // The page as a screen reader says it, heading then body: the description of the button that
    // takes the focus when the page comes in, so that the reason is read with it.
    readonly property string spoken: heading.replace(/\n/g, " ") + ". " + body.replace(/\n/g, " ")
    // The page's buttons take the keyboard focus only while this is true; the first button takes
    // it when the page comes in.
    readonly property bool keyboardActive: pageFocus.active
    readonly property alias headingAhead: pageFocus.headingAhead

    // Called once a button's action takes the page away; every error page leads to the install
    // page, which is named after the engine's hint.
    function leave() {
        pageFocus.leave(installManager.installHint)
    }

    function init() {
        firstSlide.slideIn()
        secondSlide.slideIn()
    }

    function moveButtonsDown() {
        firstSlide.slideOut()
        secondSlide.slideOut()
    }

    FontLoader {
        id: golosFont400
        source: "qrc:/assets/GolosText-VariableFont_wght.ttf"
    }

    Image {
        id: image
        objectName: "illustration"
        width: 199
        height: 116
        anchors.horizontalCenter: parent.horizontalCenter
    }

    TopText {
        id: topText
        anchors.horizontalCenter: parent.horizontalCenter
        unboundedFont: page.unboundedFont
    }

    Text {
        id: bodyText
        objectName: "body"
        anchors.horizontalCenter: parent.horizontalCenter
        font.family: golosFont400.name
        font.weight: Font.Normal
        font.pixelSize: 14
        color: Qt.rgba(1, 1, 1, 0.45)
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text.replace(/\n/g, " ")
    }

    ButtonSlide { id: firstSlide; button: page.firstButton; restY: page.firstButtonY; hiddenY: page.windowHeight + 100 }
    ButtonSlide { id: secondSlide; button: page.secondButton; restY: page.secondButtonY; hiddenY: page.windowHeight + 150 }

    PageFocus { id: pageFocus; page: page; mainControl: page.firstButton }

    Component.onCompleted: init()
    onVisibleChanged: if (visible) init()
}
