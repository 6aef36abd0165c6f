import QtQuick 2.15

// The ring around the control that has the keyboard focus: a line in the installer's accent blue a
// little outside the control's edge, over nothing and under nothing, so it moves nothing. Shown only
// while `shown`, which controls bind to their keyboard focus (reached with Tab, Shift+Tab or a
// shortcut), never to a click.
Rectangle {
    id: mark

    property bool shown: false
    property real gap: 2
    property real cornerRadius: 0

    objectName: "focusMark"
    visible: shown
    anchors.fill: parent
    anchors.margins: -(gap + border.width)
    radius: cornerRadius > 0 ? cornerRadius + gap + border.width : 0
    color: "transparent"
    border.width: 2
    border.color: "#0066FE"
}
