.pragma library

// The keyboard as the window's controls see it: which keys are down, which of them were already
// down when the page now showing came in, and whether the keyboard or the pointer was used last.
// A press of a key that is down already is a repeat whatever its auto-repeat flag says (Qt 5 on
// X11 flags few repeats), and a key held across a page change acts on the new page only after it
// has been released. The controls that receive the key events report them here.

var down = ({})
var stale = ({})
var keyboardUsedLast = false

// Records a press; true when it is a new press of the key, false for a repeat.
function press(event) {
    keyboardUsedLast = true
    var repeat = event.isAutoRepeat || down[event.key] === true
    down[event.key] = true
    return !repeat
}

// Records a release. An auto-repeat's release is no release: the key is still held.
function release(event) {
    if (event.isAutoRepeat)
        return
    delete down[event.key]
    delete stale[event.key]
}

// Held since before the page now showing came in: its events are not for this page.
function isStale(event) {
    return stale[event.key] === true
}

// A new page has come in: the keys held now act on it only once they have been released.
function pageCameIn() {
    stale = ({})
    for (var key in down)
        stale[key] = true
}

function pointerUsed() {
    keyboardUsedLast = false
}

function keyboardLast() {
    return keyboardUsedLast
}

// The window lost the keyboard (releases then go elsewhere), or a new window starts.
function clear() {
    down = ({})
    stale = ({})
    keyboardUsedLast = false
}
