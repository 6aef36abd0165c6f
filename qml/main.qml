import QtQuick 2.15
import QtQuick.Controls 2.15
import "components"
import "components/starParticles"

ApplicationWindow {
    id: window
    width: 400
    height: 500
    minimumWidth: 400
    maximumWidth: 400
    minimumHeight: 500
    maximumHeight: 500
    visible: true
    title: "Установщик Korvane"
    color: "#191C20"

    // Set once the user asked to close during the installation; the window closes as soon as the
    // engine says it is safe.
    property bool closeRequested: false
    // Whether anything of the window can be seen; the program sets it from the window system (false
    // while minimised or unmapped).
    property bool exposed: true
    // The endless ornaments (the stars, the glow's pulse) move only while this is true.
    readonly property bool ornamentsMoving: exposed
    // What lies under the pages (the background, its stars and the glow) while a page covers the
    // whole window: hidden, so that it is neither drawn nor moved.
    readonly property bool groundHidden: stackView.pageCoversWindow
    readonly property bool glowMoving: ornamentsMoving && !groundHidden

    onGlowMovingChanged: {
        if (glowPulseAnimation.running)
            glowPulseAnimation.paused = !glowMoving
    }

    // Closing in the middle of an installation stops the downloads (their partial files are kept and
    // continued by the next start) and waits only for the runtime being put in place, if it is.
    onClosing: function(close) {
        if (!installManager.canSafelyClose) {
            close.accepted = false
            closeRequested = true
            installManager.prepareToClose()
            return
        }
        logger.logInfo("MainWindow", "Window is safe to close")
    }

    Connections {
        target: installManager
        // Later, not from inside the engine's call: the close may have been asked for by this very
        // window's closing handler, which is still running then.
        function onCanSafelyCloseChanged() {
            if (window.closeRequested && installManager.canSafelyClose)
                Qt.callLater(window.close)
        }
    }

    BackgroundImage {
        id: imageBg
        objectName: "background"
        anchors.fill: parent
        visible: !window.groundHidden
    }

    FontLoader {
        id: golosFont
        source: "qrc:/assets/golos-text-cyrillic-500-normal.ttf"
    }

    FontLoader {
        id: unboundedFont
        source: "qrc:/assets/Unbounded-Medium.ttf"
    }

    Item {
        anchors.fill: parent

        ParticleBackground {
            id: particleBg
            objectName: "particleBg"
            z: 0
            visible: !window.groundHidden
        }

        AppStackView {
            id: stackView
            objectName: "stackView"
            anchors.fill: parent
            z: 1
            golosFont: golosFont
            unboundedFont: unboundedFont
            waitingArea: pagesInWaiting
        }
    }

    // Pages made ahead of time wait here. Shown for a frame once a page is made, beneath an opaque
    // cover of the window's colour and below everything else, so that its pictures, glyphs and
    // shaders are ready before a page change shows it.
    // Disabled, in a focus scope of its own: a page waiting here never takes the keyboard focus,
    // not even in the frame it is drawn. Not quite opaque, so its pages are drawn blended, as during
    // the fade of a page change.
    FocusScope {
        id: pagesInWaiting
        objectName: "pagesInWaiting"
        anchors.fill: parent
        z: -3
        opacity: 0.99
        enabled: false
        visible: false
    }

    Rectangle {
        anchors.fill: parent
        z: -2
        color: window.color
        visible: pagesInWaiting.visible
    }

    NumberAnimation {
        id: fadeOutAnimation
        objectName: "fadeOutAnimation"
        target: glowShader
        property: "opacity"
        to: 0
        duration: 500
        onStarted: glowPulseAnimation.stop()
    }

    NumberAnimation {
        id: fadeInAnimation
        objectName: "fadeInAnimation"
        target: glowShader
        property: "opacity"
        to: 0.8
        duration: 500
        onFinished: {
            glowPulseAnimation.start()
            glowPulseAnimation.paused = !window.glowMoving
        }
    }

    // A soft blue glow rising from the bottom centre; wider than the window so its sides fade
    // outside it.
    Item {
        id: glowingEffect
        objectName: "glowingEffect"
        property real lift: 0
        // Qt Quick's software renderer draws no shaders: there the glow is a picture of the shader.
        readonly property bool drawnBeforehand: GraphicsInfo.api === GraphicsInfo.Software

        z: -1
        visible: !window.groundHidden
        width: window.width * 1.5
        height: 500
        x: (window.width - width) / 2
        y: window.height - height + lift

        SequentialAnimation {
            id: glowPulseAnimation
            objectName: "glowPulseAnimation"
            running: true
            loops: Animation.Infinite

            ParallelAnimation {
                NumberAnimation {
                    target: glowingEffect; property: "lift"
                    from: 0; to: -20; duration: 3000; easing.type: Easing.InOutSine
                }
                NumberAnimation {
                    target: glowShader; property: "opacity"
                    from: 0.8; to: 0.4; duration: 3000; easing.type: Easing.InOutSine
                }
            }
            ParallelAnimation {
                NumberAnimation {
                    target: glowingEffect; property: "lift"
                    from: -20; to: 0; duration: 3000; easing.type: Easing.InOutSine
                }
                NumberAnimation {
                    target: glowShader; property: "opacity"
                    from: 0.4; to: 0.8; duration: 3000; easing.type: Easing.InOutSine
                }
            }
        }

        // The shader's output for the rows that have colour (316 to 500), drawn by
        // tools/artwork/generate.py; it follows the shader's opacity and the item's lift.
        Image {
            objectName: "glowPicture"
            visible: glowingEffect.drawnBeforehand
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.height * 184 / 500
            source: visible ? "qrc:/assets/glow.png" : ""
            // Decoded at the size it is shown, so that no frame scales it.
            sourceSize: Qt.size(width, height)
            smooth: true
            opacity: glowShader.opacity
        }

        // The glow's shape at full strength, computed once into a texture by glowShader: from frame
        // to frame only the texture's opacity and position change, never a pixel of the shape.
        ShaderEffect {
            id: glowShape
            objectName: "glowShape"
            anchors.fill: parent
            visible: !glowingEffect.drawnBeforehand

            property color centerColor: "#990066FE"   // #0066FE at 0.6
            property color edgeColor: Qt.rgba(0, 0, 0, 0)

            // Elliptical falloff around a point below the bottom edge, with a little noise against
            // banding in the dark gradient.
            fragmentShader: "
                varying highp vec2 qt_TexCoord0;
                uniform lowp float qt_Opacity;
                uniform lowp vec4 centerColor;
                uniform lowp vec4 edgeColor;
                void main() {
                    highp vec2 uv = qt_TexCoord0;
                    if (uv.y > 1.0)
                        discard;
                    highp float d = 1.5 * distance(uv, vec2(0.5, 1.3));
                    highp float f = clamp(d, 0.0, 1.0);
                    f = f * f;
                    highp vec4 colour = mix(centerColor, edgeColor, f);
                    highp vec2 p = uv * 800.0;
                    highp float r = fract(sin(12.9898 * p.x + 78.233 * p.y) * 43758.5453);
                    colour.rgb += (r - 0.5) / 255.0;
                    gl_FragColor = colour * qt_Opacity;
                }"
        }

        // The shape's rows that have colour (316 to 500), drawn once and shown in its place.
        ShaderEffectSource {
            id: glowShader
            objectName: "glowShader"
            visible: !glowingEffect.drawnBeforehand
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.height * 184 / 500
            opacity: 0.8
            sourceItem: glowShape
            sourceRect: Qt.rect(0, parent.height * 316 / 500, parent.width, height)
            hideSource: true
            live: false
        }
    }
}
