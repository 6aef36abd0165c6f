import QtQuick 2.15

// Faint black, dark label: the buttons of the white completion screen.
PressActivatedButton {
    height: 50
    cornerRadius: 15
    labelPixelSize: 16
    labelWeight: Font.Medium

    normalColor: Qt.rgba(0, 0, 0, 0.05)
    hoveredColor: Qt.rgba(0, 0, 0, 0.15)
    clickedColor: Qt.rgba(0, 0, 0, 0.15)
    clickedOpacity: 0.75
    labelNormalColor: Qt.rgba(0, 0, 0, 0.5)
    labelHoveredColor: "#000000"
    labelClickedColor: "#000000"
}
