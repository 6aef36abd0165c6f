import QtQuick 2.15
import QtQuick.Controls 2.15
import "keyboard.js" as Keyboard

// The installer's buttons act on the press of the left mouse button, not on the release; a right
// press only shows the pressed look. From the keyboard they are reached with Tab and act on Space
// (the button control's own, on the release) and on Enter (on the press, once however long it is
// held), without the pressed look and the press steps. A key held since before the button's page
// came in does nothing until it has been released.
Button {
    id: control

    property var golosFont
    property bool isClicked: false

    // Looks of the three states.
    property color normalColor
    property real normalOpacity: 1
    property color hoveredColor
    property real hoveredOpacity: 1
    property color clickedColor
    property real clickedOpacity: 1
    property color labelNormalColor
    property color labelHoveredColor
    property color labelClickedColor
    property real cornerRadius

    property string labelFamily: golosFont ? golosFont.name : ""
    property int labelPixelSize: 16
    property int labelWeight: Font.Medium

    property url iconSource
    property size iconSize: Qt.size(20, 20)
    property size iconSourceSize: Qt.size(80, 80)
    property bool iconBeforeLabel: false
    property bool iconTinted: false
    property real iconTopOffset: -1     // -1: centred on the row

    property int resetInterval: 300
    property bool stopsStars: true
    // False while the button's page is not the current one: Tab passes it by.
    property bool keyboardReachable: true

    padding: 0
    hoverEnabled: false   // the hover handler below decides the looks
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    // A button of a page that is not showing, or has acted, is not a place a screen reader can go.
    Accessible.focusable: keyboardReachable

    background: Rectangle {
        id: backgroundRect
        radius: control.cornerRadius
        color: control.normalColor
        opacity: control.normalOpacity
    }

    contentItem: Item {
        Row {
            anchors.centerIn: parent
            spacing: 8
            height: Math.max(label.height, control.iconSize.height)

            Loader {
                active: control.iconBeforeLabel && control.iconSource != ""
                visible: active
                sourceComponent: iconComponent
                y: control.iconTopOffset >= 0 ? control.iconTopOffset : (parent.height - height) / 2
            }

            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font.family: control.labelFamily
                font.pixelSize: control.labelPixelSize
                font.weight: control.labelWeight
                color: control.labelNormalColor
            }

            Loader {
                active: !control.iconBeforeLabel && control.iconSource != ""
                visible: active
                sourceComponent: iconComponent
                y: control.iconTopOffset >= 0 ? control.iconTopOffset : (parent.height - height) / 2
            }
        }
    }

    Component {
        id: iconComponent
        Item {
            width: control.iconSize.width
            height: control.iconSize.height

            Image {
                anchors.fill: parent
                visible: !control.iconTinted
                source: control.iconTinted ? "" : control.iconSource
                sourceSize: control.iconSourceSize
                fillMode: Image.PreserveAspectFit
                smooth: true
            }

            TintedIcon {
                anchors.fill: parent
                visible: control.iconTinted
                source: control.iconTinted ? control.iconSource : ""
                sourceSize: control.iconSourceSize
                tint: label.color
            }
        }
    }

    FocusMark {
        shown: control.visualFocus
        cornerRadius: control.cornerRadius
    }

    TabStop {
        target: control
        reachable: control.keyboardReachable
    }

    function isActingKey(key) {
        return key === Qt.Key_Return || key === Qt.Key_Enter || key === Qt.Key_Space
    }

    // Only a new press acts; repeats and keys held from an earlier page are swallowed (Space's too,
    // so that the button control never takes them for a press of its own).
    Keys.onPressed: function(event) {
        var newPress = Keyboard.press(event)
        if (!isActingKey(event.key))
            return
        if (!newPress || Keyboard.isStale(event)) {
            event.accepted = true
            return
        }
        if (event.key === Qt.Key_Space)
            return
        event.accepted = true
        control.clicked()
    }
    // Alone in its page's chain, the button keeps the focus under Tab: the key still shows where
    // the focus is.
    Keys.onReleased: function(event) {
        var stale = Keyboard.isStale(event)
        Keyboard.release(event)
        if (stale && isActingKey(event.key)) {
            event.accepted = true
            return
        }
        if ((event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) && control.activeFocus && !control.visualFocus)
            control.focusReason = event.key === Qt.Key_Backtab || (event.modifiers & Qt.ShiftModifier)
                                  ? Qt.BacktabFocusReason : Qt.TabFocusReason
    }

    HoverHandler {
        id: hoverHandler
        onHoveredChanged: {
            if (!control.isClicked)
                control.state = hovered ? "hovered" : "normal"
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        onPressed: function(mouse) {
            Keyboard.pointerUsed()
            control.isClicked = true
            control.state = "clicked"
            resetTimer.restart()
            if (mouse.button !== Qt.LeftButton)
                return
            if (control.stopsStars)
                particleBg.stopEmitters()
            control.clicked()
        }
    }

    Timer {
        id: resetTimer
        objectName: "resetTimer"
        interval: control.resetInterval
        onTriggered: {
            control.isClicked = false
            control.state = hoverHandler.hovered ? "hovered" : "normal"
        }
    }

    states: [
        State {
            name: "normal"
            PropertyChanges { target: backgroundRect; color: control.normalColor; opacity: control.normalOpacity }
            PropertyChanges { target: label; color: control.labelNormalColor }
        },
        State {
            name: "hovered"
            PropertyChanges { target: backgroundRect; color: control.hoveredColor; opacity: control.hoveredOpacity }
            PropertyChanges { target: label; color: control.labelHoveredColor }
        },
        State {
            name: "clicked"
            PropertyChanges { target: backgroundRect; color: control.clickedColor; opacity: control.clickedOpacity }
            PropertyChanges { target: label; color: control.labelClickedColor }
        }
    ]

    transitions: Transition {
        ColorAnimation { target: backgroundRect; property: "color"; duration: 300; easing.type: Easing.OutQuad }
        NumberAnimation { target: backgroundRect; property: "opacity"; duration: 250; easing.type: Easing.OutQuad }
        ColorAnimation { target: label; property: "color"; duration: 300; easing.type: Easing.OutQuad }
    }
}
