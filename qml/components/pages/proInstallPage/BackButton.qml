import QtQuick 2.15
import ".."
import "../keyboard.js" as Keyboard

// "Back" link at the top left of the custom-path page; acts on a completed click. From the keyboard
// Enter acts on the press and Space on the release, as on the page's buttons. Only Tab and Shift+Tab
// bring it the focus (a click does not), so its focus mark shows whenever it has the focus.
Item {
    id: backButton

    property var golosFont
    // False while the page is not the current one: Tab passes it by.
    property bool keyboardReachable: true
    signal backButtonClick()

    width: 67
    height: 40

    Accessible.role: Accessible.Button
    Accessible.name: label.text
    Accessible.focusable: keyboardReachable
    Accessible.onPressAction: backButton.backButtonClick()

    FontLoader {
        id: golosFont400
        source: "qrc:/assets/GolosText-VariableFont_wght.ttf"
    }

    Row {
        anchors.centerIn: parent
        spacing: 5

        TintedIcon {
            width: 16
            height: 16
            anchors.verticalCenter: parent.verticalCenter
            source: "qrc:/assets/arrow.svg"
            sourceSize: Qt.size(80, 80)
            tint: label.color
        }

        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            text: "Назад"
            font.family: golosFont400.name
            font.pixelSize: 14
            color: Qt.rgba(1, 1, 1, 0.45)
            Behavior on color { ColorAnimation { duration: 300; easing.type: Easing.OutQuad } }
        }
    }

    FocusMark {
        shown: backButton.activeFocus
        cornerRadius: 8
    }

    TabStop {
        target: backButton
        reachable: backButton.keyboardReachable
    }

    // Space acts on the release of a press it saw begin.
    property bool spaceArmed: false
    onActiveFocusChanged: spaceArmed = false

    // Only a new press acts, and no key held since before the page came in.
    Keys.onPressed: function(event) {
        var newPress = Keyboard.press(event) && !Keyboard.isStale(event)
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            if (newPress)
                backButton.backButtonClick()
        } else if (event.key === Qt.Key_Space) {
            event.accepted = true
            if (newPress)
                spaceArmed = true
        }
    }
    Keys.onReleased: function(event) {
        Keyboard.release(event)
        if (event.key !== Qt.Key_Space)
            return
        event.accepted = true
        if (event.isAutoRepeat || !spaceArmed)
            return
        spaceArmed = false
        backButton.backButtonClick()
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor
        onEntered: label.color = "#FFFFFF"
        onExited: label.color = Qt.rgba(1, 1, 1, 0.45)
        onPressed: {
            Keyboard.pointerUsed()
            label.color = Qt.rgba(1, 1, 1, 0.45)
        }
        onReleased: label.color = Qt.rgba(1, 1, 1, 0.45)
        onClicked: backButton.backButtonClick()
    }
}
