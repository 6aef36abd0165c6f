import QtQuick 2.15

Image {
    source: "qrc:/assets/logo.svg"
    width: 41
    height: 41
    fillMode: Image.PreserveAspectFit
    sourceSize: Qt.size(205, 205)
    smooth: true
    mipmap: true
    z: 4
}
