import QtQuick 2.15
import QtTest 1.15

// The welcome page from the keyboard: its two buttons in reading order, the focus on the install
// button when the window opens, each key acting once, and nothing of the page reachable once it
// is leaving.
KeyboardTestCase {
    name: "WelcomeKeys"

    function test_chain() {
        var install = child(page(), "installBtn"), settings = child(page(), "installSettingsBtn")
        compare(focused(), install, "the main button has the focus when the page appears")
        verify(!markShown(install), "no mark until the keyboard moves the focus")
        compare(walk(4, true), ["installSettingsBtn", "installBtn", "installSettingsBtn", "installBtn"])
        verify(markShown(install))
        verify(!markShown(settings))
        compare(walk(3, false), ["installSettingsBtn", "installBtn", "installSettingsBtn"])
        verify(markShown(settings))
        verify(!markShown(install))
        compare(settings.y, 440, "the mark moves nothing")
    }

    function test_keys_data() {
        return [
            { tag: "install, Return", control: "installBtn", key: "return", page: "InstallPage", calls: ["startInstall(true)"] },
            { tag: "install, keypad Enter", control: "installBtn", key: "keypad enter", page: "InstallPage", calls: ["startInstall(true)"] },
            { tag: "install, Space", control: "installBtn", key: "space", page: "InstallPage", calls: ["startInstall(true)"] },
            { tag: "install, Escape", control: "installBtn", key: "escape", page: "WelcomePage", calls: [] },
            { tag: "settings, Return", control: "installSettingsBtn", key: "return", page: "ProInstallPage", calls: [] },
            { tag: "settings, keypad Enter", control: "installSettingsBtn", key: "keypad enter", page: "ProInstallPage", calls: [] },
            { tag: "settings, Space", control: "installSettingsBtn", key: "space", page: "ProInstallPage", calls: [] },
            { tag: "settings, Escape", control: "installSettingsBtn", key: "escape", page: "WelcomePage", calls: [] }
        ]
    }

    // One press acts once, without the press steps of the mouse (the stars keep going).
    function test_keys(data) {
        tabTo(data.control)
        installManager.clearCalls()
        var fadeOut = findChild(findChild(window, "particleBg"), "starFadeOut")
        press(data.key)
        verify(!fadeOut.running, "the keys skip the press steps")
        wait(400)
        compare(pageType(page()), data.page)
        compare(stack().depth, data.page === "WelcomePage" ? 1 : 2, "one page pushed")
        compare(installManager.calls, data.calls)
        tryCompare(stack(), "busy", false, 2000)
        // The new page's main button has the focus; the install page has none while it installs.
        if (data.page === "ProInstallPage")
            compare(focused(), child(page(), "installBtn"))
        else if (data.page === "InstallPage")
            compare(focused(), child(page(), "progressBar"), "the progress bar has the focus while installing")
    }

    // From the press on the leaving page keeps no focus and Tab finds none of its buttons.
    function test_leavingPageUnreachable() {
        var welcome = page()
        var install = child(welcome, "installBtn"), settings = child(welcome, "installSettingsBtn")
        tabTo("installSettingsBtn")
        press("return")
        verify(!install.activeFocus && !settings.activeFocus, "focus left on the leaving page")
        for (var i = 0; i < 3; ++i) {
            tab()
            verify(!install.activeFocus && !settings.activeFocus, "Tab reached the leaving page")
        }
        waitForPage("ProInstallPage")
        // Hidden beneath the custom-path page, the welcome page stays out of reach.
        for (i = 0; i < 5; ++i) {
            tab()
            verify(!install.activeFocus && !settings.activeFocus, "Tab reached the hidden page")
        }
    }

    // Enter pressed again at once finds the install on its way: one install, one page.
    function test_secondPressWhileLeaving() {
        installManager.clearCalls()
        press("return")
        press("return")
        press("space")
        waitForPage("InstallPage")
        wait(300)
        compare(installManager.calls, ["startInstall(true)"])
        compare(stack().depth, 2)
    }

    // Used with the mouse only, no page ever shows a focus mark, though each page's main button
    // takes the focus when the page comes in.
    function test_mouseUseShowsNoMark() {
        installManager.installPath = "/home/player/Games"
        function click(item, x, y) {
            mouseMove(item, x, y)
            mousePress(item, x, y)
            mouseRelease(item, x, y)
        }
        function noMark(where) {
            compare(shownMarks(), [], where)
        }
        noMark("welcome page")
        click(child(page(), "installSettingsBtn"), 20, 10)
        waitForPage("ProInstallPage")
        tryCompare(child(page(), "installBtn"), "y", 420, 2000)
        compare(focusedName(), "installBtn")
        noMark("custom-path page")
        click(child(page(), "mainPart"), 5, 5)
        noMark("editing the path")
        click(page(), 200, 150)
        click(child(page(), "backButton"), 30, 20)
        waitForWelcome()
        noMark("back on the welcome page")
        click(child(page(), "installSettingsBtn"), 20, 10)
        waitForPage("ProInstallPage")
        tryCompare(child(page(), "installBtn"), "y", 420, 2000)
        click(child(page(), "installBtn"), 20, 20)
        waitForPage("InstallPage")
        installManager.complete()
        tryCompare(child(page(), "endInstallComponent"), "visible", true, 2000)
        tryCompare(child(page(), "confirmSelectionButton"), "y", 250, 2000)
        compare(focusedName(), "confirmSelectionButton")
        noMark("shortcut choice")
        click(child(page(), "taskbarToggle"), 10, 22)
        noMark("switch clicked")
        click(child(page(), "confirmSelectionButton"), 20, 20)
        tryCompare(window, "activeFocusItem", child(page(), "openLauncher"), 3000)
        noMark("open-launcher page")
        installManager.firewallRuleFailed()
        waitForPage("FirewallErrorPage")
        tryCompare(child(page(), "skipBtn"), "y", 440, 2000)
        noMark("firewall error page")
        click(child(page(), "skipBtn"), 20, 10)
        waitForPage("InstallPage")
        noMark("back on the completion screen")
        installManager.failTask()
        waitForPage("DownloadErrorPage")
        noMark("download error page")
    }

    // Between two pages the stack holds the focus: a screen reader landing there hears the heading
    // of the page the user goes to, never that of the page left (the custom-path page's Back too).
    property var stackNames: []
    function noteStackFocus() {
        if (focused() === stack())
            stackNames.push(stack().Accessible.name)
    }

    function test_stackNamedAfterWhereTheUserGoes_data() {
        return [
            { tag: "install", control: "installBtn", page: "InstallPage", names: ["Установка лаунчера..."] },
            { tag: "custom path", control: "installSettingsBtn", page: "ProInstallPage",
              names: ["Выберите папку для установки"] },
            { tag: "custom path and back", control: "installSettingsBtn", page: "ProInstallPage", back: true,
              names: ["Выберите папку для установки", "Мастер установки Korvane"] }
        ]
    }

    function test_stackNamedAfterWhereTheUserGoes(data) {
        stackNames = []
        window.activeFocusItemChanged.connect(noteStackFocus)
        try {
            tabTo(data.control)
            press("return")
            waitForPage(data.page)
            if (data.back) {
                tryCompare(child(page(), "installBtn"), "y", 420, 2000)
                press("escape")
                waitForPage("WelcomePage")
            }
        } finally {
            window.activeFocusItemChanged.disconnect(noteStackFocus)
        }
        compare(stackNames.filter(function(name, i) { return stackNames.indexOf(name) === i }), data.names)
    }
}
