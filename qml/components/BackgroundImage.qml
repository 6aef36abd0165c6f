import QtQuick 2.15

// Decoded at the size it is shown (times the screen's pixel ratio): every frame copies it as it is
// instead of scaling the large picture down again. Pixel for pixel, so no filtering is needed (on a
// processor-drawn OpenGL, filtering the whole window costs more than the copy).
Image {
    source: "qrc:/assets/background.png"
    width: parent ? parent.width : 400
    height: parent ? parent.height : 500
    sourceSize: Qt.size(width, height)
    smooth: false
}
