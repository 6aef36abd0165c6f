import QtQuick 2.15
import QtQuick.Window 2.15

// Runs actions once what the scene looked like at the call is on the screen: at the end of the
// first frame whose synchronisation with the renderer began after the call. The renderer may run
// on a thread of its own; its signals reach this object queued, in the order they were emitted.
Item {
    id: nextFrame

    property var pending: []     // changes not yet handed to the renderer
    property var syncing: []     // handed over in the synchronisation now under way
    property var rendering: []   // in the frame being drawn

    function then(action) {
        pending.push(action)
        if (nextFrame.Window.window)
            nextFrame.Window.window.update()
    }

    Connections {
        target: nextFrame.Window.window

        // On this thread, right before the scene is synchronised.
        function onAfterAnimating() {
            nextFrame.syncing = nextFrame.syncing.concat(nextFrame.pending)
            nextFrame.pending = []
        }

        function onAfterSynchronizing() {
            nextFrame.rendering = nextFrame.rendering.concat(nextFrame.syncing)
            nextFrame.syncing = []
        }

        function onFrameSwapped() {
            var actions = nextFrame.rendering
            nextFrame.rendering = []
            for (var i = 0; i < actions.length; ++i)
                actions[i]()
        }
    }
}
