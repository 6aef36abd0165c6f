.pragma library

// The keyboard as the window's controls see it: which keys are down, which of them were already
// down when the page now showing came in, and whether the keyboard or the pointer was used last.
// A press of a key that is down already is a repeat whatever its auto-repeat flag says (Qt 5 on
// X11 flags few repeats), and a key held across a page change acts on the new page only after it
// has been released. The controls that receive the key events report them here.

// X11 sends a held key's repeats as a release and a press with one time stamp; Qt 5 flags the pair
// as auto-repeat only when it finds both waiting at once. A press that follows the key's release
// closer than a hand can press a key again (well under 50 ms; the pair comes within a few) is such a
// repeat.
var repeatGapMs = 50

var down = ({})
var stale = ({})
var released = ({})   // key → { at: time of the release, stale: it was held from an earlier page }
var keyboardUsedLast = false

// Records a press; true when it is a new press of the key, false for a repeat.
function press(event) {
    keyboardUsedLast = true
    var repeat = event.isAutoRepeat || down[event.key] === true
    var last = released[event.key]
    if (!repeat && last && Date.now() - last.at <= repeatGapMs) {
        repeat = true
        if (last.stale)
            stale[event.key] = true
    }
    delete released[event.key]
    down[event.key] = true
    return !repeat
}

// Records a release. An auto-repeat's release is no release: the key is still held.
function release(event) {
    if (event.isAutoRepeat)
        return
    released[event.key] = { at: Date.now(), stale: stale[event.key] === true }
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
    released = ({})
    keyboardUsedLast = false
}
