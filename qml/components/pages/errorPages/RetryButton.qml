import QtQuick 2.15
import ".."

BlueButton {
    width: 170
    text: "Повторить"
    iconSource: "qrc:/assets/retry.svg"
    resetInterval: 200
}
