import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15

// The installer window as the program loads it, driven through the stand-in engine.
TestCase {
    id: testCase
    name: "Window"
    when: windowShown

    property var window: null

    function init() {
        installManager.reset()
        logger.clear()
        var component = Qt.createComponent("qrc:/main.qml")
        verify(component.status === Component.Ready, component.errorString())
        window = component.createObject(null)
        verify(window, "main.qml did not load")
        tryVerify(function() { return window.active || window.visible })
        waitForRendering(window.contentItem)
    }

    function cleanup() {
        installManager.setCanSafelyClose(true)
        window.destroy()
        window = null
        wait(0)
    }

    function child(name) {
        var found = findChild(window, name)
        verify(found, "no " + name)
        return found
    }

    function stack() { return child("stackView") }

    function test_frame() {
        compare(window.width, 400)
        compare(window.height, 500)
        compare(window.minimumWidth, 400)
        compare(window.maximumWidth, 400)
        compare(window.minimumHeight, 500)
        compare(window.maximumHeight, 500)
        compare(window.title, "Установщик Korvane")
        compare(String(window.color), "#191c20")
        compare(stack().depth, 1)
    }

    // A close during the installation asks the engine to stop, and the window closes by itself
    // (without a second request) once the engine says it is safe.
    function test_closeGuard() {
        installManager.setCanSafelyClose(false)
        window.close()
        wait(50)
        verify(window.visible, "closed before the engine said it is safe")
        compare(logger.lines.length, 0)
        verify(installManager.calls.indexOf("prepareToClose()") >= 0, "the engine was not asked to stop")

        installManager.setCanSafelyClose(true)
        tryCompare(window, "visible", false)
        compare(logger.lines, ["Info|MainWindow|Window is safe to close"])
        window.closeRequested = false
    }

    // The glow is drawn: strongest blue at the middle of the bottom edge, nothing in the corners
    // and the upper part of the window.
    function test_glowDrawn() {
        // Without the stars, one of which may pass the upper sample point as the field scrolls in.
        child("particleBg").visible = false
        var image = grabImage(window.contentItem)
        var bottom = image.pixel(200, 497)
        var top = image.pixel(200, 5)
        var corner = image.pixel(2, 497)
        verify(bottom.b > top.b + 0.15, "bottom centre " + bottom + " top " + top)
        verify(bottom.b > corner.b + 0.05, "bottom centre " + bottom + " corner " + corner)
    }

    function test_glowPulse() {
        var glow = child("glowingEffect"), shader = child("glowShader"), pulse = child("glowPulseAnimation")
        verify(pulse.running)
        compare(glow.width, 600)
        compare(glow.height, 500)
        compare(glow.x, -100)
        compare(glow.z, -1)
        wait(1500)
        verify(glow.y < -3 && glow.y > -20, "rising: " + glow.y)
        verify(shader.opacity < 0.8 && shader.opacity > 0.4, "dimming: " + shader.opacity)
    }

    // While nothing of the window can be seen (the program sets "exposed" from the window system),
    // the endless animations rest where they are, and go on from there when the window shows again.
    function test_endlessAnimationsRestWhileUnseen() {
        var pulse = child("glowPulseAnimation"), stars = child("loopAnimation1"), glow = child("glowingEffect")
        tryCompare(pulse, "running", true)
        tryCompare(stars, "running", true)
        window.exposed = false
        verify(pulse.paused && stars.paused && child("loopAnimation2").paused)
        var lift = glow.lift, starsAt = child("starImage1").y
        wait(300)
        compare(glow.lift, lift)
        compare(child("starImage1").y, starsAt)
        window.exposed = true
        verify(!pulse.paused && !stars.paused && !child("loopAnimation2").paused)
        tryVerify(function() { return child("starImage1").y !== starsAt }, 1000)
    }

    // A page that covers the whole window (the completion page's white ground) hides what lies
    // under the pages and stops its movement; the window's ground comes back with the next page.
    Component {
        id: coveringPage
        Rectangle { color: "white"; readonly property bool coversWindow: true }
    }

    function test_groundHiddenUnderCoveringPage() {
        var pulse = child("glowPulseAnimation"), stars = child("loopAnimation1")
        tryCompare(pulse, "running", true)
        tryCompare(stars, "running", true)
        stack().push(coveringPage)
        tryCompare(stack(), "busy", false)
        verify(window.groundHidden)
        verify(!child("glowingEffect").visible && !child("particleBg").visible && !child("background").visible,
               "ground still shown")
        verify(pulse.paused && stars.paused, "ground still moving")
        stack().pop()
        tryCompare(stack(), "busy", false)
        verify(!window.groundHidden)
        verify(child("glowingEffect").visible && child("particleBg").visible && child("background").visible)
        verify(!pulse.paused && !stars.paused)
    }

    // The glow's shape is drawn once into a texture; only the texture's opacity and place change.
    function test_glowShapeDrawnOnce() {
        var shader = child("glowShader")
        if (child("glowingEffect").drawnBeforehand)
            return
        compare(shader.live, false)
        compare(shader.sourceItem, child("glowShape"))
        compare(shader.height, 184)
    }

    // On the software renderer, which draws no shaders, the glow is its picture: at the bottom of the
    // glow item, so it rises with it, and as opaque as the shader would be. (The ctest scene_software
    // runs these cases there.)
    function test_glowPictureStandsInForTheShader() {
        var glow = child("glowingEffect"), shader = child("glowShader"), picture = child("glowPicture")
        compare(picture.visible, glow.drawnBeforehand)
        compare(picture.width, 600)
        compare(picture.y + picture.height, 500)
        wait(1500)
        compare(picture.opacity, shader.opacity)
        verify(picture.opacity < 0.8, "dimming with the shader: " + picture.opacity)
        if (picture.visible)
            compare(picture.status, Image.Ready)
    }

    // Settings button: the glow fades out; back button: it fades in and the pulse starts again
    // from its first phase.
    function test_glowFadesOutAndBackIn() {
        var shader = child("glowShader"), pulse = child("glowPulseAnimation")
        var welcome = stack().currentItem
        var settings = findChild(welcome, "installSettingsBtn")
        tryCompare(settings, "y", 440, 2000)
        mousePress(settings, 20, 10)
        mouseRelease(settings, 20, 10)
        tryCompare(stack(), "depth", 2, 1000)
        verify(!pulse.running)
        tryCompare(shader, "opacity", 0, 1000)
        var page = stack().currentItem
        tryCompare(stack(), "busy", false)
        var back = findChild(page, "backButton")
        mouseClick(back, 30, 20)
        tryCompare(stack(), "depth", 1, 1000)
        tryCompare(pulse, "running", true, 1500)
        verify(shader.opacity > 0.7, "faded in to 0.8: " + shader.opacity)
        verify(child("glowingEffect").y > -3, "pulse begins at its first phase")
        compare(stack().currentItem, welcome)
    }

    // The stack's reactions to the engine's signals.
    function test_threeDownloadFailuresPushThreePages() {
        installManager.startInstall(true)
        stack().push(Qt.createComponent("qrc:/components/pages/installPage/InstallPage.qml"),
                     { golosFont: null, unboundedFont: null })
        installManager.failTask()
        installManager.failTask()
        installManager.failTask()
        compare(stack().depth, 5)
        tryCompare(stack(), "busy", false)
        verify(String(stack().currentItem).indexOf("DownloadErrorPage") === 0, String(stack().currentItem))
        verify(String(stack().get(2)).indexOf("DownloadErrorPage") === 0)
        // One retry pushes one install page and resumes all failed tasks at once.
        installManager.clearCalls()
        var retry = findChild(stack().currentItem, "installBtn")
        tryCompare(retry, "y", 380, 2000)
        mousePress(retry, 20, 20)
        tryCompare(stack(), "depth", 6, 500)
        verify(String(stack().currentItem).indexOf("InstallPage") === 0)
        compare(installManager.calls, ["retryFailedTasks()"])
        compare(installManager.canSafelyClose, false)
    }

    function kindOf(item) { return String(item).replace(/_QMLTYPE.*|\(.*/, "") }

    // The custom-path page, shown and at rest.
    function openCustomPage() {
        var settings = findChild(stack().currentItem, "installSettingsBtn")
        tryCompare(settings, "y", 440, 2000)
        mousePress(settings, 20, 10)
        mouseRelease(settings, 20, 10)
        tryCompare(stack(), "depth", 2, 1000)
        tryCompare(stack(), "busy", false)
        return stack().currentItem
    }

    // A start refused at once ends on its error page, whether the page asked for the install page
    // before or after it started the engine; the retry then shows the install page over it.
    function test_refusedStartEndsOnItsErrorPage_data() {
        return [{ tag: "install page first", engineFirst: false, depth: 4 },
                { tag: "engine first", engineFirst: true, depth: 3 }]
    }

    function test_refusedStartEndsOnItsErrorPage(data) {
        var page = openCustomPage()
        installManager.folderRefusal = "no folder"
        if (data.engineFirst) {
            installManager.startInstall(false)
            page.startProInstall()
        } else {
            page.startProInstall()
            installManager.startInstall(false)
        }
        tryCompare(stack(), "busy", false)
        compare(kindOf(stack().currentItem), "DownloadErrorPage")
        compare(stack().depth, data.depth)
        var retry = findChild(stack().currentItem, "installBtn")
        tryCompare(retry, "y", 380, 2000)
        installManager.folderRefusal = ""
        mousePress(retry, 20, 20)
        tryCompare(stack(), "depth", data.depth + 1, 500)
        compare(kindOf(stack().currentItem), "InstallPage")
    }

    function test_insufficientSpaceReplacesInstallPageAfter700ms() {
        installManager.enoughSpace = false
        var install = findChild(stack().currentItem, "installBtn")
        tryCompare(install, "y", 380, 2000)
        var pressed = Date.now()
        mousePress(install, 20, 20)
        tryCompare(stack(), "depth", 2, 500)
        verify(String(stack().currentItem).indexOf("InstallPage") === 0)
        compare(installManager.calls, ["startInstall(true)"])
        tryVerify(function() { return String(stack().currentItem).indexOf("StorageErrorPage") === 0 }, 2000)
        // The install starts 50 ms after the press, and the page is replaced 700 ms later.
        var lasted = Date.now() - pressed
        verify(lasted >= 50 + 700 - 20 && lasted < 50 + 700 + 1000, "replaced after " + lasted + " ms")
        compare(stack().depth, 2, "welcome page beneath the storage error page")
        // Retry pops the error page, shows a new install page and starts a quick install again.
        installManager.enoughSpace = true
        installManager.clearCalls()
        var retry = findChild(stack().currentItem, "installBtn")
        tryCompare(retry, "y", 430, 2000)
        mousePress(retry, 20, 20)
        tryVerify(function() { return String(stack().currentItem).indexOf("InstallPage") === 0 }, 500)
        compare(stack().depth, 2)
        compare(installManager.calls, ["startInstall(true)"])
    }

    // The 700 ms count from the install page's first frame, also when that frame comes late (here
    // its drawing is held up for 300 ms, while the event loop has run on since the push).
    function test_insufficientSpaceCountsFromTheInstallPagesFirstFrame() {
        installManager.enoughSpace = false
        var pushedAt = 0, firstFrameAt = 0, replacedAt = 0
        var pushed = function() { pushedAt = Date.now() }
        var holdUp = function() {
            if (pushedAt && !firstFrameAt && Date.now() < pushedAt + 300) {
                while (Date.now() < pushedAt + 300) {}
            }
        }
        var frame = function() {
            if (pushedAt && !firstFrameAt)
                firstFrameAt = Date.now()
        }
        var pageChanged = function() {
            if (String(stack().currentItem).indexOf("StorageErrorPage") === 0 && !replacedAt)
                replacedAt = Date.now()
        }
        installManager.insufficientDiskSpace.connect(pushed)
        window.beforeRendering.connect(holdUp)
        window.frameSwapped.connect(frame)
        stack().currentItemChanged.connect(pageChanged)
        try {
            var install = findChild(stack().currentItem, "installBtn")
            tryCompare(install, "y", 380, 2000)
            mousePress(install, 20, 20)
            tryVerify(function() { return replacedAt > 0 }, 3000)
        } finally {
            installManager.insufficientDiskSpace.disconnect(pushed)
            window.beforeRendering.disconnect(holdUp)
            window.frameSwapped.disconnect(frame)
            stack().currentItemChanged.disconnect(pageChanged)
        }
        verify(firstFrameAt >= pushedAt + 300, "first frame " + (firstFrameAt - pushedAt) + " ms after the push")
        var shown = replacedAt - firstFrameAt
        // The frame clock may have started its count up to a frame before the first frame ended.
        verify(shown >= 700 - 20 && shown < 700 + 1000, "install page shown for " + shown + " ms")
    }

    function pagesWaiting() {
        var pages = []
        var children = child("pagesInWaiting").children
        for (var i = 0; i < children.length; ++i)
            pages.push(String(children[i]).replace(/_QMLTYPE.*|\(.*/, ""))
        return pages.sort()
    }

    function waitingPage(kind) {
        var children = child("pagesInWaiting").children
        for (var i = 0; i < children.length; ++i) {
            if (String(children[i]).indexOf(kind) === 0)
                return children[i]
        }
        return null
    }

    // The pages that may follow the welcome page are made while it is shown and drawn once out
    // of sight. The settings button shows the custom-path page made so, which checks the engine's
    // path only now; back pops and destroys it, and a new one is made for the next visit.
    function test_nextPagesMadeAhead() {
        tryVerify(function() { return pagesWaiting().join() === "InstallPage,ProInstallPage" }, 5000,
                  "waiting: " + pagesWaiting())
        tryCompare(child("pagesInWaiting"), "visible", false, 2000)
        compare(logger.lines, [], "nothing checked or logged before the page is shown")
        var made = waitingPage("ProInstallPage")

        var settings = findChild(stack().currentItem, "installSettingsBtn")
        tryCompare(settings, "y", 440, 2000)
        mousePress(settings, 20, 10)
        mouseRelease(settings, 20, 10)
        tryCompare(stack(), "depth", 2, 1000)
        compare(stack().currentItem, made)
        compare(logger.lines.length, 1, "the path checked once, now: " + logger.lines)
        verify(logger.lines[0].indexOf("|ProInstallPage|") > 0, logger.lines)
        compare(pagesWaiting(), ["InstallPage"])

        tryCompare(stack(), "busy", false)
        var destroyed = false
        made.Component.destruction.connect(function() { destroyed = true })
        mouseClick(findChild(made, "backButton"), 30, 20)
        tryCompare(stack(), "depth", 1, 1000)
        tryVerify(function() { return destroyed }, 2000, "the popped page is destroyed")
        tryVerify(function() { return pagesWaiting().join() === "InstallPage,ProInstallPage" }, 5000,
                  "waiting: " + pagesWaiting())
    }

    function test_firewallFailurePushesErrorPageDeferred() {
        var starFadeOut = findChild(child("particleBg"), "starFadeOut")
        installManager.firewallRuleFailed()
        compare(stack().depth, 1, "deferred to the next event-loop turn")
        tryCompare(stack(), "depth", 2, 500)
        verify(starFadeOut.running, "stars stopped before the page is pushed")
        var page = stack().currentItem
        verify(String(page).indexOf("FirewallErrorPage") === 0)

        // Skip: the page is popped, deferred, and the skip is logged; the stars stay stopped.
        var skip = findChild(page, "skipBtn")
        tryCompare(skip, "y", 440, 2000)
        logger.clear()
        mousePress(skip, 20, 10)
        compare(stack().depth, 2)
        tryCompare(stack(), "depth", 1, 500)
        compare(logger.lines, ["Info|EndInstall|User skipped firewall step."])

        // Retry: popped, deferred, and the engine is asked again.
        installManager.firewallRuleFailed()
        tryCompare(stack(), "depth", 2, 500)
        tryCompare(stack(), "busy", false)
        var retry = findChild(stack().currentItem, "installBtn")
        tryCompare(retry, "y", 380, 2000)
        installManager.clearCalls()
        mousePress(retry, 20, 20)
        compare(installManager.calls, [])
        tryCompare(stack(), "depth", 1, 500)
        compare(installManager.calls, ["setFirewallRule()"])
    }

    function test_downloadErrorProxyButton() {
        installManager.failTask()
        tryCompare(stack(), "busy", false)
        var page = stack().currentItem
        var proxy = findChild(page, "installSettingsBtn")
        tryCompare(proxy, "y", 440, 2000)
        var before = winManager.proxySettingsOpened
        mousePress(proxy, 20, 10)
        compare(winManager.proxySettingsOpened, before, "after a 50 ms timer")
        tryCompare(winManager, "proxySettingsOpened", before + 1, 500)
        compare(stack().currentItem, page)
        compare(proxy.y, 440, "the buttons stay")
    }
}
