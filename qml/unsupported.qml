import QtQuick 2.15
import QtQuick.Controls 2.15
import "components"
import "components/pages"

ApplicationWindow {
    width: 400
    height: 500
    minimumWidth: 400
    maximumWidth: 400
    minimumHeight: 500
    maximumHeight: 500
    visible: true
    title: "Установщик Korvane"
    color: "#191C20"

    BackgroundImage {
        anchors.fill: parent
    }

    FontLoader {
        id: golosFont400
        source: "qrc:/assets/GolosText-VariableFont_wght.ttf"
    }

    FontLoader {
        id: unboundedFont
        source: "qrc:/assets/Unbounded-Medium.ttf"
    }

    Image {
        source: "qrc:/assets/windowsVersionError.png"
        width: 199
        height: 116
        anchors.horizontalCenter: parent.horizontalCenter
        y: 115
    }

    TopText {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 235
        textValue: "Неподдерживаемая\nверсия Windows"
        unboundedFont: unboundedFont
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 315
        font.family: golosFont400.name
        font.weight: Font.Normal
        font.pixelSize: 14
        color: Qt.rgba(1, 1, 1, 0.45)
        horizontalAlignment: Text.AlignHCenter
        text: "Для работы нужна ОС Windows 10 версии\n1803 или более новая. Ваша ОС больше не\nподдерживается."
        Accessible.role: Accessible.StaticText
        Accessible.name: text.replace(/\n/g, " ")
    }
}
