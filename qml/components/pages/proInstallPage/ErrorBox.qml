import QtQuick 2.15

// A dark red box under the path field that says what is wrong with the path; with the marker it
// points up at the field.
Rectangle {
    id: box

    property var golosFont
    property bool withMarker: false
    property string title
    property string body
    // What a screen reader hears of the box: its title, then its body, on one line.
    readonly property string spoken: title + ". " + body.replace(/\n/g, " ")

    width: 352
    color: "#4b292a"
    radius: 12

    Canvas {
        id: marker
        visible: box.withMarker
        x: 17
        y: -7
        width: 10
        height: 7
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.fillStyle = "#4b292a"
            ctx.beginPath()
            ctx.moveTo(0, 7)
            ctx.lineTo(5, 0)
            ctx.lineTo(10, 7)
            ctx.closePath()
            ctx.fill()
        }
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        clip: true

        Image {
            source: "qrc:/assets/error.svg"
            width: 20
            height: 20
            sourceSize: Qt.size(80, 80)
            fillMode: Image.PreserveAspectFit
            smooth: true
        }

        Column {
            Text {
                text: box.title
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: "#FFFFFF"
                font.family: box.golosFont ? box.golosFont.name : ""
                font.weight: Font.Normal
                font.pixelSize: 14
                wrapMode: Text.WordWrap
            }
            Text {
                text: box.body
                Accessible.role: Accessible.StaticText
                Accessible.name: text.replace(/\n/g, " ")
                color: Qt.rgba(1, 1, 1, 0.45)
                font.family: box.golosFont ? box.golosFont.name : ""
                font.weight: Font.Normal
                font.pixelSize: 14
                wrapMode: Text.WordWrap
            }
        }
    }
}
