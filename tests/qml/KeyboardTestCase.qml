import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import "qrc:/components/pages/keyboard.js" as Keyboard

// The installer window as the program loads it, used from the keyboard only: the base of the
// keyboard cases of each page (tst_keys*.qml). Keys go to the active window, so the window is
// activated first.
TestCase {
    id: testCase
    when: windowShown

    property var window: null

    // Opens the window on its welcome page; pages that need more call this from their own init().
    function init() {
        openWindow()
        waitForWelcome()
    }

    function openWindow() {
        // As in a program of its own: no key down, nothing used yet.
        Keyboard.clear()
        installManager.reset()
        logger.clear()
        var component = Qt.createComponent("qrc:/main.qml")
        verify(component.status === Component.Ready, component.errorString())
        window = component.createObject(null)
        verify(window, "main.qml did not load")
        window.requestActivate()
        tryVerify(function() { return window.active }, 5000, "the window is not active")
        waitForRendering(window.contentItem)
    }

    function cleanup() {
        installManager.setCanSafelyClose(true)
        window.destroy()
        window = null
        wait(0)
    }

    function stack() {
        var found = findChild(window, "stackView")
        verify(found, "no stack")
        return found
    }

    function page() { return stack().currentItem }

    function child(parent, name) {
        var found = findChild(parent, name)
        verify(found, "no " + name)
        return found
    }

    // The page's type, as the stack holds it.
    function pageType(item) { return String(item).replace(/(_QMLTYPE_\d+)?\(.*$/, "") }

    function waitForPage(type) {
        tryVerify(function() { return pageType(page()) === type }, 3000, "no " + type + ": " + pageType(page()))
        tryCompare(stack(), "busy", false, 2000)
    }

    function focused() { return window.activeFocusItem }

    function focusedName() {
        var item = focused()
        return item ? item.objectName : ""
    }

    function tab() { keyClick(Qt.Key_Tab) }
    function backtab() { keyClick(Qt.Key_Tab, Qt.ShiftModifier) }

    // The names of the items the focus visits under `count` presses of Tab (or Shift+Tab).
    function walk(count, forward) {
        var names = []
        for (var i = 0; i < count; ++i) {
            if (forward)
                tab()
            else
                backtab()
            names.push(focusedName())
        }
        return names
    }

    // The focus mark of a control: shown, and wholly outside what it rings (the control, or the
    // visible row of a switch), so it covers none of it.
    function markShown(control) {
        var mark = null
        for (var i = 0; i < control.children.length && !mark; ++i) {
            if (control.children[i].objectName === "focusMark")
                mark = control.children[i]
        }
        if (!mark)
            mark = findChild(control, "focusMark")
        verify(mark, "no focus mark in " + control.objectName)
        if (mark.visible) {
            var ringed = mark.parent
            var topLeft = mark.mapToItem(ringed, 0, 0)
            verify(topLeft.x < 0 && topLeft.y < 0, "mark inside the control")
            verify(topLeft.x + mark.width > ringed.width && topLeft.y + mark.height > ringed.height,
                   "mark inside the control")
            compare(String(mark.border.color), "#0066fe")
        }
        return mark.visible
    }

    // The focus marks shown anywhere in the window.
    function shownMarks() {
        var shown = []
        function walk(item) {
            if (!item || !item.visible)
                return
            if (item.objectName === "focusMark")
                shown.push(item.parent.objectName || String(item.parent))
            for (var i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(window.contentItem)
        return shown
    }

    // A key pressed and released on whatever has the focus.
    function press(key) {
        if (key === "escape")
            keyClick(Qt.Key_Escape)
        else if (key === "return")
            keyClick(Qt.Key_Return)
        else if (key === "keypad enter")
            keyClick(Qt.Key_Enter, Qt.KeypadModifier)
        else if (key === "space")
            keyClick(Qt.Key_Space)
        else
            fail("no key " + key)
    }

    // Puts the focus on the control named `name` of the current page with Tab.
    function tabTo(name) {
        for (var i = 0; i < 8 && focusedName() !== name; ++i)
            tab()
        compare(focusedName(), name, "Tab does not reach " + name)
    }

    // The welcome page's buttons rest once they have slid in.
    function waitForWelcome() {
        waitForPage("WelcomePage")
        tryCompare(child(page(), "installBtn"), "y", 380, 2000)
    }
}
