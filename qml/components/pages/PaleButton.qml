import QtQuick 2.15

// Faint white, pale label: secondary actions.
PressActivatedButton {
    height: 35
    cornerRadius: 28
    labelPixelSize: 14
    labelWeight: Font.Normal
    iconBeforeLabel: true
    iconTinted: true

    normalColor: Qt.rgba(1, 1, 1, 0.05)
    hoveredColor: Qt.rgba(1, 1, 1, 0.15)
    hoveredOpacity: 0.75
    clickedColor: Qt.rgba(1, 1, 1, 0.15)
    labelNormalColor: Qt.rgba(1, 1, 1, 0.45)
    labelHoveredColor: "#FFFFFF"
    labelClickedColor: Qt.rgba(1, 1, 1, 0.45)
}
