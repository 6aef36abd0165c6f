import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15

// Where the keyboard is on one page of a stack view. The page's controls take the focus only while
// the page is the stack's current one, has come in (as the stack ignores the mouse while pages
// change) and has not started to leave; once it has come in, its main control takes the focus (not
// shown until the user moves it with Tab), and when it starts to leave, the focus leaves its
// controls, so keys never act on a page that is coming, going or hidden. The page is a focus scope:
// the stack gives the focus to its current page, and the scope hands it on to the control that holds
// it inside.
QtObject {
    id: pageFocus

    property Item page
    // Takes the focus when the page comes in (the page itself when it has none).
    property Item mainControl
    // Set by the page once a press commits it to leaving; cleared when it comes in again.
    property bool leaving: false
    // The control that had the keyboard focus when the page started to leave showed its mark.
    property bool markShownOnLeaving: false

    readonly property int status: page ? page.StackView.status : StackView.Inactive
    readonly property bool active: !leaving && status === StackView.Active

    property int previousStatus: StackView.Inactive

    function leave() {
        var focusItem = page && page.Window.window ? page.Window.activeFocusItem : null
        markShownOnLeaving = !!focusItem && focusItem.visualFocus === true
        leaving = true
    }

    // The page stays after all (its press started nothing): the focus comes back as it was.
    function stay() {
        leaving = false
    }

    function takeFocus() {
        var reason = markShownOnLeaving ? Qt.TabFocusReason : Qt.OtherFocusReason
        markShownOnLeaving = false
        if (mainControl)
            mainControl.forceActiveFocus(reason)
        else if (page)
            page.forceActiveFocus()
    }

    // The focus, if it is on one of the page's controls, goes to the page itself (a focus scope).
    function releaseFocus() {
        var focusItem = page && page.Window.window ? page.Window.activeFocusItem : null
        for (var item = focusItem; item; item = item.parent) {
            if (item === page) {
                if (focusItem !== page)
                    focusItem.focus = false
                return
            }
        }
    }

    onStatusChanged: {
        var comingIn = status === StackView.Activating
                       || (status === StackView.Active && previousStatus !== StackView.Activating)
        previousStatus = status
        if (comingIn)
            leaving = false
    }
    onActiveChanged: active ? takeFocus() : releaseFocus()
    onMainControlChanged: if (active) takeFocus()
}
