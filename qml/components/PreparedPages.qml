import QtQuick 2.15

// Pages made before they are needed, at most one waiting per kind. A waiting page is made
// asynchronously, a little in each frame's spare time, in `waitingArea` (hidden), and drawn there
// once beneath the window's cover so that its images, glyphs and shaders are ready on the graphics
// side too: the page change that shows it then only animates. A page asked for before its turn is
// made at once.
Item {
    id: prepared

    property Item waitingArea: ownWaitingArea   // the window's area beneath its cover
    property var waiting: []                     // { component, incubator }
    property int warming: 0

    // Starts making a page of this kind unless one is waiting or under way.
    function prepare(component) {
        if (indexOf(component) >= 0)
            return
        var incubator = component.incubateObject(waitingArea, pageSize(), Qt.Asynchronous)
        if (!incubator)
            return
        waiting.push({ component: component, incubator: incubator })
        if (incubator.status === Component.Ready)
            warmUp()
        else
            incubator.onStatusChanged = function(status) {
                if (status === Component.Ready)
                    warmUp()
            }
    }

    // The waiting page of this kind, finished now if it is still under way, or a new one.
    function take(component) {
        var index = indexOf(component)
        if (index >= 0) {
            var incubator = waiting[index].incubator
            waiting.splice(index, 1)
            incubator.forceCompletion()
            if (incubator.object)
                return incubator.object
        }
        return component.createObject(waitingArea, pageSize())
    }

    // Laid out at the size the stack gives its pages, so what is drawn ahead is what will be shown.
    function pageSize() {
        return { width: waitingArea.width, height: waitingArea.height }
    }

    function indexOf(component) {
        for (var i = 0; i < waiting.length; ++i) {
            if (waiting[i].component === component)
                return i
        }
        return -1
    }

    function warmUp() {
        if (waitingArea === ownWaitingArea)
            return
        ++warming
        waitingArea.visible = true
        nextFrame.then(function() {
            if (--warming === 0)
                waitingArea.visible = false
        })
    }

    FocusScope {
        id: ownWaitingArea
        enabled: false
        visible: false
    }

    NextFrame {
        id: nextFrame
    }
}
