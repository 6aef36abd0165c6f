import QtQuick 2.15

// A white line-drawing icon drawn in any colour: its coverage times the tint.
Item {
    id: icon

    property alias source: image.source
    property alias sourceSize: image.sourceSize
    property color tint: "#FFFFFF"
    // Qt Quick's software renderer draws no shaders: there the white icon is shown at the tint's
    // opacity, which is the same for the white tints in use.
    readonly property bool shaderDrawn: GraphicsInfo.api !== GraphicsInfo.Software

    Image {
        id: image
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        smooth: true
        visible: !icon.shaderDrawn
        opacity: icon.tint.a
    }

    ShaderEffect {
        visible: icon.shaderDrawn
        anchors.fill: parent
        property variant source: image
        property color tint: icon.tint
        fragmentShader: "
            varying highp vec2 qt_TexCoord0;
            uniform sampler2D source;
            uniform lowp vec4 tint;
            uniform lowp float qt_Opacity;
            void main() {
                gl_FragColor = tint * texture2D(source, qt_TexCoord0).a * qt_Opacity;
            }"
    }
}
