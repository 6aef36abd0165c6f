import QtQuick 2.15

Image {
    source: "qrc:/assets/background.png"
    width: parent ? parent.width : 400
    height: parent ? parent.height : 500
}
