import QtQuick 2.15
import QtQuick.Window 2.15
import Korvane.Scene 1.0

// One star picture shown twice, one copy under the other, both scrolling up by one picture
// height per loop so the field moves endlessly.
Item {
    id: root
    anchors.fill: parent

    // The star picture's own size (stars.png).
    readonly property size pictureSize: Qt.size(800, 2628)

    // The installer's window holds its ornaments still while nothing of it can be seen, and a
    // hidden field moves nobody's stars: the stars rest where they are.
    readonly property bool resting: !visible || (Window.window !== null && Window.window.ornamentsMoving === false)

    function startEmitters() {
        fadeInAnimation.start()
        loopAnimation1.start()
        loopAnimation2.start()
        restIfResting()
    }

    function restIfResting() {
        for (var loop of [loopAnimation1, loopAnimation2]) {
            if (loop.running)
                loop.paused = resting
        }
    }

    onRestingChanged: restIfResting()

    function stopEmitters() {
        fadeOutAnimation.start()
    }

    Item {
        id: starContainer
        objectName: "starContainer"
        anchors.fill: parent
        opacity: 0

        // Decoded at the width it is shown, the picture's height scaled alike: each frame copies
        // it as it is instead of scaling the large picture down again. The stars cover a few
        // percent of the picture, so only the pieces around them are drawn.
        SparsePicture {
            id: starImage1
            objectName: "starImage1"
            source: "qrc:/assets/stars.png"
            width: parent.width
            sourceSize.width: width
            height: root.pictureSize.height * width / root.pictureSize.width
            y: 0
        }

        SparsePicture {
            id: starImage2
            objectName: "starImage2"
            source: "qrc:/assets/stars.png"
            width: starImage1.width
            height: starImage1.height
            sourceSize.width: width
            y: starImage1.height
        }
    }

    NumberAnimation {
        id: fadeInAnimation
        target: starContainer
        property: "opacity"
        to: 1.0
        duration: 500
    }

    NumberAnimation {
        id: fadeOutAnimation
        objectName: "starFadeOut"
        target: starContainer
        property: "opacity"
        to: 0
        duration: 1000
        onStopped: {
            loopAnimation1.stop()
            loopAnimation2.stop()
        }
    }

    NumberAnimation {
        id: loopAnimation1
        objectName: "loopAnimation1"
        target: starImage1
        property: "y"
        from: 0
        to: -starImage1.height
        duration: 20000
        loops: Animation.Infinite
        onStopped: starImage1.y = 0
    }

    NumberAnimation {
        id: loopAnimation2
        objectName: "loopAnimation2"
        target: starImage2
        property: "y"
        from: starImage1.height
        to: 0
        duration: 20000
        loops: Animation.Infinite
        onStopped: starImage2.y = Qt.binding(function() { return starImage1.height })
    }

    Component.onCompleted: startEmitters()
}
