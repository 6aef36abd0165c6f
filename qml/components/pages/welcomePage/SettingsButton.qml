import QtQuick 2.15
import ".."

PaleButton {
    width: 200
    text: "Детальная установка"
    labelFamily: golosFont400.name
    iconSource: "qrc:/assets/gear.svg"
    iconSize: Qt.size(16, 16)
    iconSourceSize: Qt.size(48, 48)

    FontLoader {
        id: golosFont400
        source: "qrc:/assets/GolosText-VariableFont_wght.ttf"
    }
}
