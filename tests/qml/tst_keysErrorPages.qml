import QtQuick 2.15
import QtTest 1.15

// The three error pages from the keyboard: their buttons in reading order, the focus on the retry
// button when a page appears, each key acting once, and nothing of a page reachable once it is
// leaving.
KeyboardTestCase {
    name: "ErrorPageKeys"

    // Brings up the error page `which` over the welcome page, as the engine's signals do.
    function showErrorPage(which) {
        if (which === "download") {
            installManager.failTask()
            waitForPage("DownloadErrorPage")
        } else if (which === "storage") {
            installManager.enoughSpace = false
            press("return")
            waitForPage("InstallPage")
            waitForPage("StorageErrorPage")
        } else {
            installManager.firewallRuleFailed()
            waitForPage("FirewallErrorPage")
        }
        tryCompare(child(page(), "installBtn"), "y", which === "storage" ? 430 : 380, 2000)
        installManager.clearCalls()
        logger.clear()
    }

    function test_chain_data() {
        return [
            { tag: "download", forward: ["installSettingsBtn", "installBtn", "installSettingsBtn"],
              backward: ["installBtn", "installSettingsBtn", "installBtn"] },
            { tag: "storage", forward: ["installBtn", "installBtn", "installBtn"],
              backward: ["installBtn", "installBtn", "installBtn"] },
            { tag: "firewall", forward: ["skipBtn", "installBtn", "skipBtn"],
              backward: ["installBtn", "skipBtn", "installBtn"] }
        ]
    }

    function test_chain(data) {
        showErrorPage(data.tag)
        var retry = child(page(), "installBtn")
        compare(focused(), retry, "the retry button has the focus when the page appears")
        // The storage page follows a press of Enter; the other two come from the engine, with
        // nothing used yet.
        compare(markShown(retry), data.tag === "storage")
        compare(walk(3, true), data.forward)
        verify(markShown(focused()))
        compare(walk(3, false), data.backward)
        verify(markShown(focused()))
    }

    function test_keys_data() {
        var rows = []
        function add(page, control, keys, outcome) {
            for (var i = 0; i < keys.length; ++i) {
                rows.push({ tag: page + ", " + control + ", " + keys[i], page: page, control: control, key: keys[i],
                            result: outcome.result, calls: outcome.calls, log: outcome.log || [], proxy: outcome.proxy || 0 })
            }
        }
        var acting = ["return", "keypad enter", "space"]
        add("download", "installBtn", acting, { result: "InstallPage", calls: ["retryFailedTasks()"] })
        add("download", "installSettingsBtn", acting, { result: "DownloadErrorPage", calls: [], proxy: 1 })
        add("download", "installBtn", ["escape"], { result: "DownloadErrorPage", calls: [] })
        add("storage", "installBtn", acting, { result: "InstallPage", calls: ["startInstall(true)"] })
        add("storage", "installBtn", ["escape"], { result: "StorageErrorPage", calls: [] })
        add("firewall", "installBtn", acting, { result: "WelcomePage", calls: ["setFirewallRule()"] })
        add("firewall", "skipBtn", acting, { result: "WelcomePage", calls: [],
                                              log: ["Info|EndInstall|User skipped firewall step."] })
        add("firewall", "skipBtn", ["escape"], { result: "FirewallErrorPage", calls: [] })
        return rows
    }

    // One press acts once: the engine is called once, the proxy settings open once.
    function test_keys(data) {
        showErrorPage(data.page)
        installManager.enoughSpace = true
        var depth = stack().depth
        tabTo(data.control)
        var proxyOpened = winManager.proxySettingsOpened
        press(data.key)
        wait(400)
        tryCompare(stack(), "busy", false, 2000)
        compare(pageType(page()), data.result)
        compare(installManager.calls, data.calls)
        compare(logger.lines, data.log)
        compare(winManager.proxySettingsOpened - proxyOpened, data.proxy)
        compare(stack().depth, data.result === "InstallPage" && data.page === "download" ? depth + 1
                               : data.result === "WelcomePage" ? depth - 1 : depth)
    }

    // From a press that takes the page away, the page keeps no focus and Tab finds none of its
    // buttons; a second press acts on nothing.
    function test_leavingPageUnreachable_data() {
        return [
            { tag: "download retry", page: "download", control: "installBtn", other: "installSettingsBtn",
              calls: ["retryFailedTasks()"] },
            { tag: "storage retry", page: "storage", control: "installBtn", other: "", calls: ["startInstall(true)"] },
            { tag: "firewall retry", page: "firewall", control: "installBtn", other: "skipBtn", calls: ["setFirewallRule()"] },
            { tag: "firewall skip", page: "firewall", control: "skipBtn", other: "installBtn", calls: [] }
        ]
    }

    function test_leavingPageUnreachable(data) {
        showErrorPage(data.page)
        installManager.enoughSpace = true
        var leaving = page()
        var buttons = [child(leaving, data.control)]
        if (data.other)
            buttons.push(child(leaving, data.other))
        tabTo(data.control)
        press("return")
        for (var i = 0; i < 3; ++i) {
            for (var b = 0; b < buttons.length; ++b)
                verify(!buttons[b].activeFocus, "focus on the leaving page: " + buttons[b].objectName)
            press("return")
            tab()
        }
        wait(400)
        // What the leaving page does happens once; a later press may find the page beneath.
        compare(installManager.calls.filter(function(call) { return data.calls.indexOf(call) !== -1 }), data.calls)
        compare(logger.lines.filter(function(line) { return line.indexOf("User skipped") !== -1 }).length,
                data.control === "skipBtn" ? 1 : 0)
    }

    // The button the focus lands on when an error page comes says why the page came: its heading
    // and body, as a screen reader reads them with the button.
    function test_focusedButtonSaysWhy_data() {
        return [
            { tag: "download", spoken: "Не удалось подключиться. Мы\u00A0не\u00A0смогли подключиться к\u00A0серверу "
                  + "обновлений, или\u00A0соединение было прервано. Пожалуйста, проверьте настройки сети "
                  + "или\u00A0прокси-сервера." },
            { tag: "storage", spoken: "Недостаточно места. Для нормальной установки и последующей работы лаунчера "
                  + "требуется минимум 3 ГБ свободного места на диске." },
            { tag: "firewall", spoken: "Разрешите доступ в интернет. Нажмите Разрешить, чтобы Korvane получил доступ "
                  + "в Интернет и работал корректно." }
        ]
    }

    function test_focusedButtonSaysWhy(data) {
        showErrorPage(data.tag)
        compare(focused(), child(page(), "installBtn"))
        compare(focused().Accessible.description, data.spoken)
    }

    // Every item that takes the focus from now on, as "<page type>/<name>", marked when hidden.
    property var focusTaken: []
    function noteFocus() {
        var item = focused()
        if (!item)
            return
        var owner = item
        while (owner && !/Page(_QMLTYPE_\d+)?\(/.test(String(owner)))
            owner = owner.parent
        focusTaken.push((owner ? pageType(owner) : "") + "/" + (item.objectName || String(item))
                        + (item.visible ? "" : " hidden"))
    }

    // On the way to an error page and back, the focus lands only on what shows: not on the welcome
    // page's install button beneath the storage error page, nor on the progress bar hidden under
    // the completion panel after the firewall step is skipped.
    function test_focusOnlyOnWhatShows_data() {
        return [{ tag: "storage error" }, { tag: "firewall skipped on the completion screen" }]
    }

    function test_focusOnlyOnWhatShows(data) {
        focusTaken = []
        var wrong = function(taken) { return / hidden$/.test(taken) }
        if (data.tag === "storage error") {
            installManager.enoughSpace = false
            window.activeFocusItemChanged.connect(noteFocus)
            press("return")
            waitForPage("InstallPage")
            waitForPage("StorageErrorPage")
            tryCompare(child(page(), "installBtn"), "y", 430, 2000)
            wrong = function(taken) { return / hidden$/.test(taken) || taken.indexOf("WelcomePage/") === 0 }
        } else {
            press("return")
            waitForPage("InstallPage")
            installManager.complete()
            tryCompare(child(page(), "endInstallComponent"), "visible", true, 2000)
            wait(500)
            installManager.firewallRuleFailed()
            waitForPage("FirewallErrorPage")
            tryCompare(child(page(), "skipBtn"), "y", 440, 2000)
            tabTo("skipBtn")
            window.activeFocusItemChanged.connect(noteFocus)
            press("return")
            waitForPage("InstallPage")
            wait(500)
        }
        window.activeFocusItemChanged.disconnect(noteFocus)
        verify(focusTaken.length > 0)
        compare(focusTaken.filter(wrong), [], focusTaken)
    }
}
