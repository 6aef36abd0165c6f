import QtQuick 2.15
import QtQuick.Controls 2.15
import "keyboard.js" as Keyboard

// Where the keyboard is on one page of a stack view. The page's controls take the focus only while
// the page is the stack's current one, has come in (as the stack ignores the mouse while pages
// change) and has not started to leave; once it has come in, its main control takes the focus, with
// its mark shown when the keyboard was used last. A page that has acted (`leave()`) is disabled
// until it comes in again or stays after all: a second press, of a mouse button or a key, reaches
// nothing of it however soon it follows the first. Its controls also leave the Tab chain and the
// focus with them (TabStop), so keys never act on a page that is coming, going or hidden. Keys held
// when the page comes in act on it only once they have been released. The page is a focus scope:
// the stack gives the focus to its current page, and the scope hands it on to the control that
// holds it inside.
QtObject {
    id: pageFocus

    property Item page
    // Takes the focus when the page comes in (the page itself when it has none).
    property Item mainControl
    // Set by the page once a press commits it to leaving; cleared when it comes in again.
    property bool leaving: false
    // The heading of the page it leaves for, named while it leaves: the stack, which holds the
    // focus between the two pages, is called after where the user is going, not where they were.
    property string headingAhead: ""

    readonly property int status: page ? page.StackView.status : StackView.Inactive
    readonly property bool active: !leaving && status === StackView.Active

    property int previousStatus: StackView.Inactive

    function leave(nextHeading) {
        headingAhead = nextHeading || ""
        leaving = true
    }

    // The page stays after all (its press started nothing): the focus comes back as it was.
    function stay() {
        headingAhead = ""
        leaving = false
    }

    function takeFocus() {
        Keyboard.pageCameIn()
        var reason = Keyboard.keyboardLast() ? Qt.TabFocusReason : Qt.OtherFocusReason
        if (mainControl)
            mainControl.forceActiveFocus(reason)
        else if (page)
            page.forceActiveFocus()
    }

    onStatusChanged: {
        var comingIn = status === StackView.Activating
                       || (status === StackView.Active && previousStatus !== StackView.Activating)
        previousStatus = status
        if (comingIn) {
            headingAhead = ""
            leaving = false
        }
    }
    onLeavingChanged: if (page) page.enabled = !leaving
    onActiveChanged: if (active) takeFocus()
    onMainControlChanged: if (active) takeFocus()
}
