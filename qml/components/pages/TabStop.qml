import QtQuick 2.15

// Whether Tab and Shift+Tab stop at `target`. Qt keeps the item with the focus in the chain, so
// taking an item out of it first takes the focus off the item (to its focus scope).
QtObject {
    id: tabStop

    property Item target
    property bool reachable: true

    function apply() {
        if (!target)
            return
        if (!reachable && target.activeFocus)
            target.focus = false
        target.activeFocusOnTab = reachable
    }

    onReachableChanged: apply()
    onTargetChanged: apply()

    // A control sets its own from its focus policy as it is made, after this was first applied.
    Component.onCompleted: apply()
}
