import QtQuick 2.15
import ".."
import "../keyboard.js" as Keyboard

// An on/off switch with its label; the knob stretches briefly while it slides. Space toggles it, on
// the release, like a click. Only Tab and Shift+Tab bring it the focus (a click does not), so its
// focus mark shows whenever it has the focus.
Item {
    id: toggleRoot

    property var golosFont
    property bool toggleChecked: false
    property bool toggleClicked: false
    property bool toggleHovered: false
    property string toggleText
    // False while the panel's page is not the current one: Tab passes it by.
    property bool keyboardReachable: true

    height: 45
    width: rowContent.width
    Accessible.role: Accessible.CheckBox
    Accessible.name: toggleText
    Accessible.checkable: true
    Accessible.checked: toggleChecked
    Accessible.focusable: keyboardReachable

    Accessible.onPressAction: toggleRoot.toggle()
    Accessible.onToggleAction: toggleRoot.toggle()

    function toggle() {
        toggleChecked = !toggleChecked
        toggleClicked = true
        clickTimer.restart()
    }

    onToggleCheckedChanged: {
        circle.width = 28
        stretchTimer.restart()
    }

    Row {
        id: rowContent
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5

        Item {
            width: 45
            height: 25
            anchors.verticalCenter: parent.verticalCenter

            Rectangle {
                id: toggle
                objectName: "toggle"
                anchors.fill: parent
                radius: 12.5
                color: toggleRoot.toggleChecked
                       ? (toggleRoot.toggleHovered ? "#1975fe" : toggleRoot.toggleClicked ? "#5297fe" : "#0066fe")
                       : (toggleRoot.toggleHovered ? "#bfbfbf" : toggleRoot.toggleClicked ? "#cfcfcf" : "#d9d9d9")
                Behavior on color { ColorAnimation { duration: 250; easing.type: Easing.OutQuad } }

                Item {
                    id: knobHolder
                    objectName: "knobHolder"
                    width: 21
                    height: parent.height
                    anchors.verticalCenter: parent.verticalCenter
                    x: toggleRoot.toggleChecked ? 45 - 21 - 2 : 2
                    Behavior on x { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }

                    Rectangle {
                        id: circle
                        objectName: "circle"
                        width: 21
                        height: 21
                        radius: height / 2
                        anchors.centerIn: parent
                        color: toggleRoot.toggleChecked ? "#ffffff" : "#edeff2"
                        Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.OutQuad } }
                        Behavior on width { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                    }
                }
            }
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: toggleRoot.toggleText
            font.family: toggleRoot.golosFont ? toggleRoot.golosFont.name : ""
            font.weight: Font.Medium
            font.pixelSize: 16
            color: toggleRoot.toggleChecked && toggleRoot.toggleClicked ? "#666666"
                 : toggleRoot.toggleHovered ? "#333333" : "#000"
            Behavior on color { ColorAnimation { duration: 250; easing.type: Easing.OutQuad } }
        }
    }

    Item {
        anchors.fill: rowContent
        FocusMark {
            shown: toggleRoot.activeFocus
            cornerRadius: height / 2
        }
    }

    TabStop {
        target: toggleRoot
        reachable: toggleRoot.keyboardReachable
    }

    // Space acts on the release of a press it saw begin, not held since before the page came in.
    property bool spaceArmed: false
    onActiveFocusChanged: spaceArmed = false

    Keys.onPressed: function(event) {
        var newPress = Keyboard.press(event) && !Keyboard.isStale(event)
        if (event.key !== Qt.Key_Space)
            return
        event.accepted = true
        if (newPress)
            spaceArmed = true
    }
    Keys.onReleased: function(event) {
        Keyboard.release(event)
        if (event.key !== Qt.Key_Space)
            return
        event.accepted = true
        if (event.isAutoRepeat || !spaceArmed)
            return
        spaceArmed = false
        toggleRoot.toggle()
    }

    MouseArea {
        anchors.fill: rowContent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor
        onEntered: toggleRoot.toggleHovered = true
        onExited: toggleRoot.toggleHovered = false
        onPressed: Keyboard.pointerUsed()
        onClicked: toggleRoot.toggle()
    }

    Timer {
        id: clickTimer
        interval: 100
        onTriggered: toggleRoot.toggleClicked = false
    }

    Timer {
        id: stretchTimer
        interval: 130
        onTriggered: circle.width = 21
    }
}
