import QtQuick 2.15
import QtTest 1.15

// The custom-path page from the keyboard: Back, the path field, the folder button and the install
// button in reading order, the focus on the install button when the page appears, each key acting
// once, Escape as Back, and nothing of the page reachable once it is leaving.
KeyboardTestCase {
    name: "CustomPathKeys"

    readonly property string path: "/home/player/Games"

    function init() {
        openWindow()
        installManager.installPath = path
        waitForWelcome()
        tabTo("installSettingsBtn")
        press("return")
        waitForPage("ProInstallPage")
        tryCompare(child(page(), "installBtn"), "y", 420, 2000)
        installManager.clearCalls()
        logger.clear()
    }

    function test_chain() {
        var install = child(page(), "installBtn"), back = child(page(), "backButton")
        var field = child(page(), "choosePathComponent"), chooser = child(page(), "chooseFolderlBtn")
        compare(focused(), install, "the main button has the focus when the page appears")
        verify(markShown(install), "reached with the keyboard, the page shows the ring on its main button")
        compare(walk(5, true), ["backButton", "inputField", "chooseFolderlBtn", "installBtn", "backButton"])
        verify(markShown(back))
        compare(walk(4, false), ["installBtn", "chooseFolderlBtn", "inputField", "backButton"])
        verify(markShown(back))
        // The field shows that it has the focus with its editing look, the blue border, and with a
        // ring as the buttons have.
        tab()
        compare(field.customClicked, true)
        verify(!markShown(back))
        verify(markShown(child(page(), "mainPart")), "no ring round the field reached with Tab")
        tab()
        compare(field.customClicked, false)
        verify(!markShown(child(page(), "mainPart")))
        verify(markShown(chooser))
        compare(chooser.mapToItem(page(), 0, 0).x, 24 + 15 + 205 + 12, "the mark moves nothing")
        compare([back.x, back.y, back.width, back.height], [30, 25, 67, 40])
    }

    function test_keys_data() {
        var back = { page: "WelcomePage", depth: 1, calls: [] }
        var install = { page: "InstallPage", depth: 3, calls: ["checkInstallFolder(/home/player/Games)", "setInstallPath(/home/player/Games)", "startInstall(false)"] }
        function row(tag, control, key, outcome) {
            return { tag: tag, control: control, key: key, page: outcome.page, depth: outcome.depth,
                     calls: outcome.calls }
        }
        return [
            row("back, Return", "backButton", "return", back),
            row("back, keypad Enter", "backButton", "keypad enter", back),
            row("back, Space", "backButton", "space", back),
            row("back, Escape", "backButton", "escape", back),
            row("field, Escape", "inputField", "escape", back),
            row("folder button, Escape", "chooseFolderlBtn", "escape", back),
            row("install, Escape", "installBtn", "escape", back),
            row("install, Return", "installBtn", "return", install),
            row("install, keypad Enter", "installBtn", "keypad enter", install),
            row("install, Space", "installBtn", "space", install)
        ]
    }

    // One press acts once.
    function test_keys(data) {
        tabTo(data.control)
        installManager.clearCalls()
        press(data.key)
        wait(400)
        compare(pageType(page()), data.page)
        compare(stack().depth, data.depth)
        compare(installManager.calls.filter(function(call) { return call.indexOf("checkDiskSpace") !== 0 }),
                data.calls)
        tryCompare(stack(), "busy", false, 2000)
        if (data.page === "WelcomePage") {
            // Back: the glow fades in again and the welcome page's install button has the focus.
            tryCompare(findChild(window, "glowPulseAnimation"), "running", true, 1500)
            compare(focused(), child(page(), "installBtn"))
        } else {
            compare(focused(), child(page(), "progressBar"), "nothing to press while installing: the progress bar has the focus")
        }
    }

    // Enter in the path field types nothing and leaves the page; the folder button opens the dialog.
    function test_fieldAndFolderButton() {
        tabTo("inputField")
        press("return")
        wait(200)
        compare(pageType(page()), "ProInstallPage")
        compare(installManager.calls, [])
        var field = child(page(), "choosePathComponent")
        tabTo("chooseFolderlBtn")
        press("return")
        tryVerify(function() { return field.folderDialog && field.folderDialog.visible }, 2000,
                  "Enter did not open the dialog")
        field.folderDialog.close()
        compare(pageType(page()), "ProInstallPage")
    }

    // The folder button keeps its ring across the dialog: the keyboard user finds it where it was
    // when the dialog closes, cancelled or accepted.
    function test_ringBackAfterDialog_data() {
        return [ { tag: "cancelled", accept: false }, { tag: "accepted", accept: true } ]
    }

    function test_ringBackAfterDialog(data) {
        var field = child(page(), "choosePathComponent"), chooser = child(page(), "chooseFolderlBtn")
        tabTo("chooseFolderlBtn")
        verify(markShown(chooser))
        press("return")
        tryVerify(function() { return field.folderDialog && field.folderDialog.visible }, 3000, "no dialog")
        if (data.accept)
            field.folderDialog.accept()
        else
            field.folderDialog.reject()
        tryVerify(function() { return !field.folderDialog.visible }, 3000, "the dialog stays")
        window.requestActivate()
        tryVerify(function() { return window.active }, 3000, "the window is not active again")
        tryCompare(window, "activeFocusItem", chooser, 3000)
        tryVerify(function() { return markShown(chooser) }, 3000, "the ring did not come back")
        compare(pageType(page()), "ProInstallPage")
    }

    // Enter pressed again at once finds the install on its way: one install, one page.
    function test_secondPressWhileLeaving() {
        press("return")
        press("return")
        press("space")
        waitForPage("InstallPage")
        wait(300)
        compare(installManager.calls.filter(function(call) { return call.indexOf("checkDiskSpace") !== 0 }),
                ["checkInstallFolder(/home/player/Games)", "setInstallPath(/home/player/Games)", "startInstall(false)"])
        compare(stack().depth, 3)
    }

    // A faulty path: install acts once, starts nothing, and the button comes back with the focus.
    function test_installWithFaultyPath() {
        tabTo("inputField")
        keyClick(Qt.Key_A, Qt.ControlModifier)
        keyClick(Qt.Key_Question)
        compare(child(page(), "choosePathComponent").hasError, true)
        tabTo("installBtn")
        installManager.clearCalls()
        press("return")
        wait(300)
        compare(installManager.calls, [])
        compare(pageType(page()), "ProInstallPage")
        compare(focusedName(), "installBtn")
    }

    // From Escape on, the leaving page keeps no focus and Tab finds none of its controls.
    function test_leavingPageUnreachable() {
        var leaving = page()
        var names = ["backButton", "inputField", "chooseFolderlBtn", "installBtn"]
        function noneFocused(what) {
            for (var i = 0; i < names.length; ++i)
                verify(!child(leaving, names[i]).activeFocus, what + ": " + names[i])
        }
        tabTo("chooseFolderlBtn")
        press("escape")
        noneFocused("focus left on the leaving page")
        for (var i = 0; i < 4; ++i) {
            tab()
            noneFocused("Tab reached the leaving page")
        }
        waitForPage("WelcomePage")
        compare(focused(), child(page(), "installBtn"))
    }

    // Reached with the mouse, the page puts the focus on its main button without showing it.
    function test_mouseShowsNoMark() {
        press("escape")
        waitForWelcome()
        var settings = child(page(), "installSettingsBtn")
        mousePress(settings, 20, 10)
        mouseRelease(settings, 20, 10)
        waitForPage("ProInstallPage")
        var install = child(page(), "installBtn")
        compare(focused(), install)
        verify(!markShown(install))
        mouseClick(child(page(), "mainPart"), 5, 5)
        mouseClick(page(), 200, 150)
        verify(!markShown(install) && !markShown(child(page(), "chooseFolderlBtn")) && !markShown(child(page(), "backButton")))
    }
}
