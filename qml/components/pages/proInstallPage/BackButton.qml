import QtQuick 2.15
import ".."

// "Back" link at the top left of the custom-path page; acts on a completed click.
Item {
    id: backButton

    property var golosFont
    signal backButtonClick()

    width: 67
    height: 40
    Accessible.role: Accessible.Button
    Accessible.name: label.text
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

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor
        onEntered: label.color = "#FFFFFF"
        onExited: label.color = Qt.rgba(1, 1, 1, 0.45)
        onPressed: label.color = Qt.rgba(1, 1, 1, 0.45)
        onReleased: label.color = Qt.rgba(1, 1, 1, 0.45)
        onClicked: backButton.backButtonClick()
    }
}
