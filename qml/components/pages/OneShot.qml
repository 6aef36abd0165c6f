import QtQuick 2.15

// Runs an action once after a delay, on a timer made for that call and destroyed once it fired.
Item {
    id: oneShot

    function after(interval, action) {
        timerComponent.createObject(oneShot, { interval: interval, action: action })
    }

    Component {
        id: timerComponent
        Timer {
            property var action
            running: true
            onTriggered: {
                action()
                destroy()
            }
        }
    }
}
