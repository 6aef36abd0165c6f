import QtQuick 2.15
import QtTest 1.15

// A press acts once, on the page it was meant for: a second press of the mouse or of Enter soon
// after the first (as a double-click, or a key pressed twice) finds the page that has acted deaf,
// and a key held while pages change (repeated without the auto-repeat flag, as Qt 5 on X11 delivers
// most repeats) acts on a page that came in only once it has been released.
KeyboardTestCase {
    name: "PressOnce"

    readonly property string path: "/home/player/Games"

    // Brings up the page `where` and returns its main button, at rest.
    function showPage(where) {
        installManager.installPath = path
        if (where === "welcome install") {
            return child(page(), "installBtn")
        } else if (where === "welcome settings") {
            tabTo("installSettingsBtn")
            return child(page(), "installSettingsBtn")
        } else if (where === "custom path") {
            tabTo("installSettingsBtn")
            press("return")
            waitForPage("ProInstallPage")
            tryCompare(child(page(), "installBtn"), "y", 420, 2000)
        } else if (where === "download error") {
            installManager.failTask()
            waitForPage("DownloadErrorPage")
            tryCompare(child(page(), "installBtn"), "y", 380, 2000)
        } else if (where === "storage error") {
            installManager.enoughSpace = false
            press("return")
            waitForPage("InstallPage")
            waitForPage("StorageErrorPage")
            tryCompare(child(page(), "installBtn"), "y", 430, 2000)
            installManager.enoughSpace = true
        } else if (where === "firewall error") {
            installManager.firewallRuleFailed()
            waitForPage("FirewallErrorPage")
            tryCompare(child(page(), "installBtn"), "y", 380, 2000)
        } else if (where === "shortcut choice") {
            tabTo("installSettingsBtn")
            press("return")
            waitForPage("ProInstallPage")
            press("return")
            waitForPage("InstallPage")
            installManager.complete()
            tryCompare(child(page(), "endInstallComponent"), "visible", true, 2000)
            tryCompare(child(page(), "confirmSelectionButton"), "y", 250, 2000)
        }
        var main = where === "shortcut choice" ? child(page(), "confirmSelectionButton") : child(page(), "installBtn")
        if (where !== "welcome install" && where !== "welcome settings")
            tryCompare(window, "activeFocusItem", main, 2000)
        return main
    }

    // What one press of each page's main button does: the engine calls it makes, and the pages
    // then in the window's stack and in the completion panel's.
    function outcomes() {
        return {
            "welcome install": { calls: ["startInstall(true)"], page: "InstallPage", depth: 2 },
            "welcome settings": { calls: [], page: "ProInstallPage", depth: 2 },
            "custom path": { calls: ["checkInstallFolder(" + path + ")", "setInstallPath(" + path + ")", "startInstall(false)"], page: "InstallPage", depth: 3 },
            "download error": { calls: ["retryFailedTasks()"], page: "InstallPage", depth: 3 },
            "storage error": { calls: ["startInstall(true)"], page: "InstallPage", depth: 2 },
            "firewall error": { calls: ["setFirewallRule()"], page: "WelcomePage", depth: 1 },
            "shortcut choice": { calls: ["setDesktopIcon()", "setFirewallRule()"], page: "InstallPage", depth: 3, panelDepth: 2 }
        }
    }

    function test_secondPress_data() {
        var rows = []
        var pages = Object.keys(outcomes())
        var gaps = [0, 20, 40, 100]
        for (var p = 0; p < pages.length; ++p) {
            for (var g = 0; g < gaps.length; ++g) {
                for (var d = 0; d < 2; ++d) {
                    var device = d === 0 ? "mouse" : "Enter"
                    rows.push({ tag: pages[p] + ", " + device + " twice, " + gaps[g] + " ms", where: pages[p],
                                device: device, gap: gaps[g] })
                }
            }
        }
        return rows
    }

    function test_secondPress(data) {
        var main = showPage(data.where)
        var first = page()
        var centre = main.mapToItem(window.contentItem, main.width / 2, main.height / 2)
        installManager.clearCalls()
        function pressOnce() {
            if (data.device === "mouse") {
                mousePress(window.contentItem, centre.x, centre.y)
                mouseRelease(window.contentItem, centre.x, centre.y)
            } else {
                keyClick(Qt.Key_Return)
            }
        }
        pressOnce()
        if (data.gap > 0)
            wait(data.gap)
        // On a machine too busy for the gap, the second press may find the next page in already:
        // a press there is the user's next one, not a second press of this page's button.
        var focusNow = window.activeFocusItem
        if ((page() !== first && !stack().busy)
                || (focusNow && focusNow !== main && typeof focusNow.clicked === "function"))
            skip("the next page had come in before the second press")
        pressOnce()
        var expected = outcomes()[data.where]
        wait(400)
        tryCompare(stack(), "busy", false, 2000)
        compare(installManager.calls.filter(function(call) { return call.indexOf("checkDiskSpace") !== 0 }),
                expected.calls)
        compare(pageType(page()), expected.page)
        compare(stack().depth, expected.depth)
        if (expected.panelDepth) {
            tryCompare(child(page(), "endInstallStack"), "busy", false, 2000)
            compare(child(page(), "endInstallStack").depth, expected.panelDepth)
        }
    }

    // Enter held down: a press, then repeats without the auto-repeat flag every 40 ms for `span` ms,
    // while `during` runs once after the first press; then the release. X11 sends each repeat as
    // a press alone, or as a release and a press at once (`pairs`).
    function holdEnter(span, pairs, during) {
        keyPress(Qt.Key_Return)
        var started = Date.now()
        var done = false
        while (Date.now() - started < span) {
            wait(40)
            if (!done && during) {
                during()
                done = true
            }
            if (pairs)
                keyRelease(Qt.Key_Return)
            keyPress(Qt.Key_Return)
        }
        keyRelease(Qt.Key_Return)
    }

    function test_keyHeldAcrossPageChange_data() {
        var rows = []
        var cases = [
            { tag: "settings button into the custom-path page", where: "welcome settings",
              calls: [], page: "ProInstallPage", afterRelease: ["checkInstallFolder(" + path + ")", "setInstallPath(" + path + ")", "startInstall(false)"] },
            { tag: "storage retry into a new storage error page", where: "storage error", full: true,
              calls: ["startInstall(true)"], page: "StorageErrorPage", afterRelease: ["startInstall(true)"] },
            { tag: "download retry into a new download error page", where: "download error", failAgain: true,
              calls: ["retryFailedTasks()"], page: "DownloadErrorPage", afterRelease: ["retryFailedTasks()"] },
            { tag: "Next into the open-launcher page", where: "shortcut choice",
              calls: ["setDesktopIcon()", "setFirewallRule()"], page: "InstallPage" }
        ]
        for (var i = 0; i < cases.length; ++i) {
            for (var pairs = 0; pairs < 2; ++pairs) {
                var row = Object.assign({}, cases[i])
                row.tag = cases[i].tag + (pairs ? ", repeats as release and press" : ", repeats as presses")
                row.pairs = pairs === 1
                rows.push(row)
            }
        }
        return rows
    }

    // The key acts on the page it was pressed on, and on the page that came in meanwhile only once
    // it has been released and pressed again.
    function test_keyHeldAcrossPageChange(data) {
        var main = showPage(data.where)
        installManager.clearCalls()
        if (data.full)
            installManager.enoughSpace = false
        holdEnter(1600, data.pairs, data.failAgain ? function() { wait(300); installManager.failTask() } : null)
        // Whatever the page that came in did with the repeats, it is at rest now.
        wait(900)
        tryCompare(stack(), "busy", false, 2000)
        compare(installManager.calls.filter(function(call) { return call.indexOf("checkDiskSpace") !== 0 }),
                data.calls)
        compare(pageType(page()), data.page)
        // Enter on the open-launcher button would end the test program: that it was not pressed
        // shows in the calls above (no openLauncher()).
        if (data.where === "shortcut choice") {
            tryCompare(window, "activeFocusItem", child(page(), "openLauncher"), 2000)
            return
        }
        installManager.clearCalls()
        tryVerify(function() { return window.activeFocusItem && window.activeFocusItem.objectName === "installBtn" }, 2000)
        press("return")
        wait(300)
        compare(installManager.calls.filter(function(call) { return call.indexOf("checkDiskSpace") !== 0 }),
                data.afterRelease)
    }

    // Space held on a switch of the completion panel does not reach Next when it takes the focus;
    // held on Next itself it acts on its release only, once.
    function test_spaceHeldOnNext() {
        var next = showPage("shortcut choice")
        installManager.clearCalls()
        keyPress(Qt.Key_Space)
        for (var i = 0; i < 10; ++i) {
            wait(40)
            keyPress(Qt.Key_Space)
        }
        compare(installManager.calls, [], "Space acts on its release")
        keyRelease(Qt.Key_Space)
        wait(300)
        compare(installManager.calls, ["setDesktopIcon()", "setFirewallRule()"])
        compare(child(page(), "endInstallStack").depth, 2)
    }
}
