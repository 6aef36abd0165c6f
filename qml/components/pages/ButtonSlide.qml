import QtQuick 2.15

// Slides one page button in from below the window to where it rests, and out again.
Item {
    id: slide

    property Item button
    property real restY
    property real hiddenY

    function slideIn() {
        if (!button)
            return
        outAnimation.stop()
        button.y = hiddenY
        inAnimation.restart()
    }

    function slideOut() {
        if (!button)
            return
        inAnimation.stop()
        outAnimation.restart()
    }

    NumberAnimation {
        id: inAnimation
        target: slide.button
        property: "y"
        to: slide.restY
        duration: 600
        easing.type: Easing.OutQuad
    }

    NumberAnimation {
        id: outAnimation
        target: slide.button
        property: "y"
        to: slide.hiddenY
        duration: 500
        easing.type: Easing.InQuad
    }
}
