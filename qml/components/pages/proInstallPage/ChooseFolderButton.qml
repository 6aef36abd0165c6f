import QtQuick 2.15
import ".."

PaleButton {
    width: 110
    height: 30
    cornerRadius: 12
    text: "Выбрать"
    iconSource: "qrc:/assets/folder.svg"
    iconSize: Qt.size(14, 14)
    iconSourceSize: Qt.size(42, 42)
    iconTopOffset: 2
}
