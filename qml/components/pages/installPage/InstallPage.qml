import QtQuick 2.15
import QtQuick.Window 2.15
import ".."
import "../keyboard.js" as Keyboard
import "../../starParticles"

// Follows the engine's progress and, once the installation is complete, turns into the white
// completion screen with its panel.
FocusScope {
    id: page

    property var golosFont
    property var unboundedFont
    readonly property string heading: installManager.installHint
    // The grown white disc reaches every corner of the page: nothing under the page can be seen.
    readonly property bool coversWindow: whiteCircle.visible
        && whiteCircle.width / 2 >= Math.hypot(Math.max(whiteCircle.x + whiteCircle.width / 2,
                                                        width - whiteCircle.x - whiteCircle.width / 2),
                                               Math.max(whiteCircle.y + whiteCircle.height / 2,
                                                        height - whiteCircle.y - whiteCircle.height / 2))

    function finalStage() {
        whiteCircle.width = 2500
        whiteCircle.height = 2500
        installHint.innerTextColor = "#000000"
        endParticleBg.visible = true
        endInstallComponent.visible = true
        particleBg.startEmitters()
    }

    // A blue disc spreading from the spinner as the installation goes on.
    Canvas {
        id: growingCircle
        objectName: "growingCircle"

        property int baseSize: 34
        property int maxExtraSize: 13
        property int circleSize: Math.round(baseSize + installManager.installProgress * maxExtraSize)

        width: circleSize
        height: circleSize
        anchors.horizontalCenter: spinner.horizontalCenter
        anchors.verticalCenter: spinner.verticalCenter
        smooth: true

        Behavior on circleSize { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
        onCircleSizeChanged: requestPaint()

        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var r = width / 2

            var blue = ctx.createRadialGradient(r, r, 0, r, r, r)
            blue.addColorStop(0, "#0066FE")
            blue.addColorStop(0.6971, "#0066FE")
            blue.addColorStop(1, "rgba(0, 102, 254, 0)")
            ctx.fillStyle = blue
            ctx.beginPath()
            ctx.arc(r, r, r, 0, 2 * Math.PI)
            ctx.fill()

            var shade = ctx.createRadialGradient(r, r, 0, r, r, r)
            shade.addColorStop(0.7, "rgba(0, 0, 0, 0.20)")
            shade.addColorStop(1, "rgba(0, 0, 0, 0)")
            ctx.fillStyle = shade
            ctx.beginPath()
            ctx.arc(r, r, r, 0, 2 * Math.PI)
            ctx.fill()
        }
    }

    Text {
        id: percentValue
        objectName: "percentValue"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 370
        text: installManager.installProgress + "%"
        font.family: page.unboundedFont ? page.unboundedFont.name : ""
        font.pixelSize: 20
        font.letterSpacing: 0
        lineHeight: 1.0
        horizontalAlignment: Text.AlignHCenter
        color: "#FFFFFF"
    }

    // What a screen reader follows while the installation runs: the percentage as a progress bar
    // named by the engine's hint. It holds the keyboard focus, which no control needs meanwhile.
    // Qt 5's Quick accessibility gives no progress bar a value interface, so the percentage is its
    // description. (An item with a property named "value" would send value changes as well, which the
    // bridge refuses with a warning each time.)
    Item {
        id: progressBar
        objectName: "progressBar"

        readonly property int percent: installManager.installProgress

        anchors.horizontalCenter: parent.horizontalCenter
        y: percentValue.y
        width: percentValue.width
        height: percentValue.height
        visible: !endInstallComponent.visible

        Accessible.role: Accessible.ProgressBar
        Accessible.name: installManager.installHint
        Accessible.description: percent + "%"
        Accessible.focusable: visible && pageFocus.active
        // Hidden under the completion panel, it gives up the focus it kept in the page, so that the
        // page never hands it back.
        onVisibleChanged: if (!visible) focus = false

        Keys.onPressed: function(event) { Keyboard.press(event) }
        Keys.onReleased: function(event) { Keyboard.release(event) }
    }

    Image {
        id: spinner
        objectName: "spinner"
        source: "qrc:/assets/spinner.svg"
        width: 21
        height: 22
        anchors.horizontalCenter: parent.horizontalCenter
        y: 430
        fillMode: Image.PreserveAspectFit
        sourceSize: Qt.size(105, 110)
        smooth: true
        mipmap: true
        visible: installManager.installing

        NumberAnimation on rotation {
            id: spin
            from: 0
            to: 360
            duration: 1200
            loops: Animation.Infinite
        }

        // Nothing of the window can be seen: the spinner rests.
        readonly property bool unseen: Window.window !== null && Window.window.exposed === false
        onUnseenChanged: if (spin.running) spin.paused = unseen
    }

    Rectangle {
        id: whiteCircle
        objectName: "whiteCircle"
        width: 34
        height: 34
        radius: width / 2
        color: "#FFFFFF"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 445 - height / 2
        // A multisampled layer smooths the small disc's edge. Grown, the disc's edge lies outside the
        // window, and a 2500 px multisampled layer redrawn on every frame of the 7 s growth would
        // stall the rendering (seconds per frame with software OpenGL): the layer is for the small disc.
        layer.enabled: width <= 34
        layer.samples: 4
        visible: !installManager.installing

        Behavior on width { NumberAnimation { duration: 7000; easing.type: Easing.OutElastic } }
        Behavior on height { NumberAnimation { duration: 7000; easing.type: Easing.OutElastic } }
    }

    Image {
        id: checkmark
        objectName: "checkmark"
        property bool hidden: false

        source: "qrc:/assets/checkmark.svg"
        width: 20
        height: 20
        anchors.centerIn: whiteCircle
        fillMode: Image.PreserveAspectFit
        sourceSize: Qt.size(100, 100)
        smooth: true
        mipmap: true
        visible: whiteCircle.visible && !hidden
    }

    Timer {
        id: delayTimer
        objectName: "delayTimer"
        interval: 700
        onTriggered: {
            checkmark.hidden = true
            page.finalStage()
        }
    }

    Connections {
        target: installManager
        function onInstallComplete() {
            delayTimer.start()
        }
    }

    ParticleBackground {
        id: endParticleBg
        objectName: "endParticleBg"
        z: 0
        visible: false
    }

    AppLogo {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 30
    }

    TopText {
        id: installHint
        objectName: "installHint"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 85
        textValue: installManager.installHint
        unboundedFont: page.unboundedFont
    }

    EndInstall {
        id: endInstallComponent
        objectName: "endInstallComponent"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 200
        golosFont: page.golosFont
        visible: false
        // The panel's controls are out of reach until it shows.
        keyboardActive: pageFocus.active && visible
    }

    // Nothing takes keys while the installation runs, the progress bar has the focus; the panel's
    // button takes it once the panel shows.
    PageFocus {
        id: pageFocus
        page: page
        mainControl: endInstallComponent.visible ? endInstallComponent.mainControl : progressBar
    }
}
