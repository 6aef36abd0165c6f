import QtQuick 2.15

// Blue, white label: the main action of a page.
PressActivatedButton {
    height: 50
    cornerRadius: 15
    labelPixelSize: 16
    labelWeight: Font.Medium

    normalColor: "#0066FE"
    hoveredColor: "#267DFE"
    clickedColor: "#0066FE"
    clickedOpacity: 0.75
    labelNormalColor: "#FFFFFF"
    labelHoveredColor: "#FFFFFF"
    labelClickedColor: "#FFFFFF"
}
