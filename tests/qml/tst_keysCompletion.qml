import QtQuick 2.15
import QtTest 1.15

// The completion screen from the keyboard: nothing to reach while the installation runs; the two
// switches and Next of a custom install in reading order, the focus on Next when the panel shows,
// Space on a switch, each key acting once; then the open-launcher button alone.
KeyboardTestCase {
    name: "CompletionKeys"

    // A custom install into a valid folder, completed: the shortcut choice with its Next button.
    function init() {
        openWindow()
        installManager.installPath = "/home/player/Games"
        waitForWelcome()
        tabTo("installSettingsBtn")
        press("return")
        waitForPage("ProInstallPage")
        press("return")
        waitForPage("InstallPage")
        compare(focused(), child(page(), "progressBar"), "nothing to press while installing: the progress bar has the focus")
        for (var i = 0; i < 3; ++i) {
            tab()
            compare(focused(), child(page(), "progressBar"), "Tab reaches nothing while installing")
        }
        installManager.complete()
        tryCompare(child(page(), "endInstallComponent"), "visible", true, 2000)
        tryCompare(child(page(), "confirmSelectionButton"), "y", 250, 2000)
        installManager.clearCalls()
        logger.clear()
    }

    function test_chain() {
        var next = child(page(), "confirmSelectionButton")
        var desktop = child(page(), "desktopToggle"), startMenu = child(page(), "taskbarToggle")
        var desktopAt = desktop.mapToItem(null, 0, 0), startMenuAt = startMenu.mapToItem(null, 0, 0)
        compare(focused(), next, "Next has the focus when the panel shows")
        verify(markShown(next), "reached with the keyboard, the panel shows the ring on Next")
        compare(walk(4, true), ["desktopToggle", "taskbarToggle", "confirmSelectionButton", "desktopToggle"])
        verify(markShown(desktop))
        compare(walk(3, false), ["confirmSelectionButton", "taskbarToggle", "desktopToggle"])
        verify(markShown(desktop) && !markShown(startMenu) && !markShown(next))
        compare(desktop.mapToItem(null, 0, 0), desktopAt, "the mark moves nothing")
        compare(startMenu.mapToItem(null, 0, 0), startMenuAt, "the mark moves nothing")
    }

    function test_keys_data() {
        var shortcutsAsSet = ["setDesktopIcon()", "setFirewallRule()"]
        return [
            { tag: "desktop switch, Space", control: "desktopToggle", key: "space", switches: [false, false], calls: [] },
            { tag: "start-menu switch, Space", control: "taskbarToggle", key: "space", switches: [true, true], calls: [] },
            { tag: "desktop switch, Return", control: "desktopToggle", key: "return", switches: [true, false], calls: [] },
            { tag: "desktop switch, Escape", control: "desktopToggle", key: "escape", switches: [true, false], calls: [] },
            { tag: "Next, Return", control: "confirmSelectionButton", key: "return", switches: [true, false], calls: shortcutsAsSet },
            { tag: "Next, keypad Enter", control: "confirmSelectionButton", key: "keypad enter", switches: [true, false],
              calls: shortcutsAsSet },
            { tag: "Next, Space", control: "confirmSelectionButton", key: "space", switches: [true, false], calls: shortcutsAsSet },
            { tag: "Next, Escape", control: "confirmSelectionButton", key: "escape", switches: [true, false], calls: [] }
        ]
    }

    // One press: a switch flips once; Next sets the chosen shortcuts once and shows the open-launcher
    // button, which then has the focus.
    function test_keys(data) {
        var desktop = child(page(), "desktopToggle"), startMenu = child(page(), "taskbarToggle")
        tabTo(data.control)
        press(data.key)
        wait(300)
        compare([desktop.toggleChecked, startMenu.toggleChecked], data.switches)
        compare(installManager.calls, data.calls)
        var inner = child(page(), "endInstallStack")
        tryCompare(inner, "busy", false, 1000)
        if (data.calls.length) {
            compare(inner.depth, 2)
            compare(logger.lines, ["Info|EndInstall|Installation finished successfully."])
            tryCompare(window, "activeFocusItem", child(page(), "openLauncher"), 3000)
        } else {
            compare(inner.depth, 1)
            compare(focusedName(), data.control)
        }
    }

    // From Next on, the choice is out of reach: the open-launcher button is the only stop, and it
    // shows its mark once Tab moves to it.
    function test_choiceUnreachableAfterNext() {
        var choice = [child(page(), "desktopToggle"), child(page(), "taskbarToggle"), child(page(), "confirmSelectionButton")]
        tabTo("confirmSelectionButton")
        press("return")
        for (var i = 0; i < 3; ++i) {
            for (var c = 0; c < choice.length; ++c)
                verify(!choice[c].activeFocus, "focus on the leaving choice: " + choice[c].objectName)
            tab()
        }
        wait(300)
        compare(installManager.calls, ["setDesktopIcon()", "setFirewallRule()"])
        var openLauncher = child(page(), "openLauncher")
        tryCompare(window, "activeFocusItem", openLauncher, 3000)
        compare(walk(3, true), ["openLauncher", "openLauncher", "openLauncher"])
        for (i = 0; i < choice.length; ++i)
            verify(!choice[i].activeFocus)
        verify(markShown(openLauncher))
        tryCompare(openLauncher, "y", 220, 2000)
    }

    // A firewall failure covers the completion screen; skipping it brings the focus back to the
    // open-launcher button, and the page beneath was out of reach meanwhile.
    function test_firewallPageOverCompletion() {
        tabTo("confirmSelectionButton")
        press("return")
        var completion = page(), openLauncher = child(completion, "openLauncher")
        tryCompare(window, "activeFocusItem", openLauncher, 3000)
        installManager.firewallRuleFailed()
        waitForPage("FirewallErrorPage")
        compare(focusedName(), "installBtn")
        compare(walk(4, true), ["skipBtn", "installBtn", "skipBtn", "installBtn"])
        tabTo("skipBtn")
        press("return")
        waitForPage("InstallPage")
        compare(page(), completion)
        // The button slides in again; it takes the focus once it is at rest.
        tryCompare(window, "activeFocusItem", openLauncher, 3000)
    }
}
