import QtQuick 2.15

// A page heading; a screen reader reads it as a heading, on one line.
Item {
    property string textValue: "Ошибка"
    property var unboundedFont
    property alias innerTextColor: heading.color

    width: parent ? parent.width : 0
    height: heading.height

    Accessible.role: Accessible.Heading
    Accessible.name: textValue.replace(/\n/g, " ")

    Text {
        id: heading
        anchors.horizontalCenter: parent.horizontalCenter
        font.family: unboundedFont ? unboundedFont.name : ""
        font.pixelSize: 22
        lineHeightMode: Text.ProportionalHeight
        lineHeight: 0.85
        font.letterSpacing: 0
        horizontalAlignment: Text.AlignHCenter
        color: "#FFFFFF"
        z: 4
        text: textValue
    }
}
