import QtQuick 2.15

BlueButton {
    width: 242
    text: "Установить лаунчер"
    iconSource: "qrc:/assets/download.svg"
    resetInterval: 300
}
