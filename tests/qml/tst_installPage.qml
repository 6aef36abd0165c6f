import QtQuick 2.15
import QtTest 1.15
import "qrc:/components/pages/installPage"
import "qrc:/components/starParticles"

// The progress page, its completion screen and the shortcut choice, driven by the stand-in engine.
Item {
    id: root
    width: 400
    height: 500

    ParticleBackground { id: particleBg }
    FontLoader { id: testGolosFont; source: "qrc:/assets/golos-text-cyrillic-500-normal.ttf" }
    FontLoader { id: testUnboundedFont; source: "qrc:/assets/Unbounded-Medium.ttf" }

    Component {
        id: pageComponent
        InstallPage {
            width: 400
            height: 500
            golosFont: testGolosFont
            unboundedFont: testUnboundedFont
        }
    }

    Component {
        id: toggleComponent
        ToggleSwitch { golosFont: testGolosFont; toggleText: "На рабочем столе" }
    }

    TestCase {
        name: "InstallPage"
        when: windowShown

        property var page

        function init() {
            installManager.reset()
            logger.clear()
            page = createTemporaryObject(pageComponent, root)
        }

        function part(name) {
            var found = findChild(page, name)
            verify(found, name)
            return found
        }

        function centreOf(item) {
            return item.mapToItem(root, item.width / 2, item.height / 2)
        }

        function test_progressDisplay() {
            var disc = part("growingCircle"), percent = part("percentValue"), spinner = part("spinner")
            compare(disc.width, 34)
            compare(percent.text, "0%")
            compare(percent.y, 370)
            compare(percent.font.family, "Unbounded")
            compare(percent.font.pixelSize, 20)
            verify(spinner.visible)
            compare(spinner.y, 430)
            var c = centreOf(disc)
            compare(c.x, 200)
            compare(c.y, 441)
            compare(part("installHint").textValue, "Установка лаунчера...")
            installManager.setProgress(1)
            tryCompare(disc, "width", 47, 1000)
            installManager.setProgress(50)
            tryCompare(disc, "width", 684, 1000)
            compare(percent.text, "50%")
            installManager.setProgress(100)
            tryCompare(disc, "width", 1334, 1000)
            compare(disc.height, 1334)
            c = centreOf(disc)
            compare(c.y, 441)
        }

        // Paints blue with a darker inner part that fades out at the rim.
        function test_discPainting() {
            installManager.setProgress(10)
            var disc = part("growingCircle")
            tryCompare(disc, "width", 164, 1000)
            waitForRendering(page)
            var image = grabImage(root)
            var inner = image.pixel(200, 441 - 30), rim = image.pixel(200, 441 - 78)
            verify(inner.b > 0.6 && inner.r < 0.1, "inner " + inner)
            verify(Math.abs(rim.r - inner.r) > 0.2, "rim fades into the ground " + rim)
        }

        function test_quickInstallCompletion() {
            installManager.startInstall(true)
            var tick = part("checkmark"), white = part("whiteCircle"), hint = part("installHint")
            var panel = part("endInstallComponent")
            verify(!white.visible)
            var completed = Date.now()
            installManager.complete()
            verify(!part("spinner").visible)
            verify(white.visible && tick.visible, "tick on the white disc")
            compare(white.width, 34)
            compare(centreOf(white).y, 445)
            compare(centreOf(tick).y, 445)
            verify(!panel.visible)
            tryCompare(tick, "visible", false, 1500)
            var lasted = Date.now() - completed
            verify(lasted >= 680 && lasted < 1500, "final stage after " + lasted + " ms")
            compare(String(hint.innerTextColor), "#000000")
            verify(panel.visible)
            verify(part("endParticleBg").visible)
            compare(hint.textValue, "Лаунчер установлен!")
            // Once the white ground reaches every corner, what lies under the page is hidden.
            verify(!page.coversWindow, "the disc still grows: " + white.width)
            tryCompare(page, "coversWindow", true, 3000)
            verify(white.width >= 2 * Math.hypot(200, 445), "covered by a disc " + white.width + " wide")
            // Only the open-launcher button: the shortcut choice never shows.
            var stack = part("endInstallStack")
            compare(stack.depth, 2)
            tryCompare(stack, "busy", false)
            verify(String(stack.currentItem.objectName) === "openLauncherPage")
            var button = findChild(stack.currentItem, "openLauncher")
            tryCompare(button, "y", 220, 2000)
            compare(button.mapToItem(root, 0, 0).y, 420)
            compare(installManager.canSafelyClose, true)
            // The white disc swells over the whole window.
            tryVerify(function() { return white.width > 1000 }, 3000)
            compare(centreOf(white).y, 445)
        }

        function test_customInstallShortcutChoice() {
            installManager.startInstall(false)
            installManager.complete()
            var panel = part("endInstallComponent")
            tryCompare(panel, "visible", true, 1500)
            compare(part("installHint").textValue, "Осталось немного")
            compare(installManager.canSafelyClose, false, "the window cannot be closed yet")
            var box = findChild(panel, "choiceBox")
            compare(box.mapToItem(root, 0, 0).y, 167)
            compare(box.mapToItem(root, 0, box.height).y, 357)
            var next = findChild(panel, "confirmSelectionButton")
            tryCompare(next, "y", 250, 2000)
            compare(next.mapToItem(root, 0, 0).y, 417)
            compare(next.mapToItem(root, 0, 0).x, 160)
            var desktop = findChild(panel, "desktopToggle"), startMenu = findChild(panel, "taskbarToggle")
            compare(desktop.toggleChecked, true)
            compare(startMenu.toggleChecked, false)
            // Both off: no shortcut, but the completion is logged and the firewall step requested.
            mouseClick(desktop, 10, 22)
            compare(desktop.toggleChecked, false)
            installManager.clearCalls()
            mousePress(next, 20, 20)
            compare(installManager.calls, [], "the firewall step waits for the next event-loop turn")
            compare(logger.lines, ["Info|EndInstall|Installation finished successfully."])
            compare(part("installHint").textValue, "Лаунчер установлен!")
            tryCompare(installManager, "calls", ["setFirewallRule()"], 500)
            tryCompare(installManager, "canSafelyClose", true, 1000)
        }

        function test_customInstallBothShortcuts() {
            installManager.startInstall(false)
            installManager.complete()
            var panel = part("endInstallComponent")
            tryCompare(panel, "visible", true, 1500)
            var next = findChild(panel, "confirmSelectionButton")
            mouseClick(findChild(panel, "taskbarToggle"), 10, 22)
            installManager.clearCalls()
            tryCompare(next, "y", 250, 2000)
            mousePress(next, 20, 20)
            tryCompare(installManager, "calls", ["setDesktopIcon()", "setStartMenuIcon()", "setFirewallRule()"], 500)
        }

        function test_toggleKnobAfterTwoQuickToggles() {
            var toggle = createTemporaryObject(toggleComponent, root, { x: 20, y: 20 })
            var knob = findChild(toggle, "circle"), holder = findChild(toggle, "knobHolder")
            compare(toggle.height, 45)
            compare(knob.width, 21)
            compare(holder.x, 2)
            mouseClick(toggle, 10, 22)
            compare(toggle.toggleChecked, true)
            compare(toggle.toggleClicked, true)
            mouseClick(toggle, 10, 22)
            compare(toggle.toggleChecked, false)
            tryCompare(toggle, "toggleClicked", false, 300)
            wait(450)
            compare(knob.width, 21, "the knob ends at its own width")
            compare(holder.x, 2)
            compare(toggle.Accessible.role, Accessible.CheckBox)
            compare(toggle.Accessible.name, "На рабочем столе")
        }

        function test_toggleLooks() {
            mouseMove(root, 390, 490)
            var toggle = createTemporaryObject(toggleComponent, root, { x: 20, y: 20 })
            var track = findChild(toggle, "toggle")
            tryCompare(track, "color", Qt.rgba(0xd9 / 255, 0xd9 / 255, 0xd9 / 255, 1), 500)
            toggle.toggleChecked = true
            tryCompare(track, "color", Qt.rgba(0, 0x66 / 255, 0xfe / 255, 1), 500)
            tryCompare(findChild(toggle, "knobHolder"), "x", 22, 600)
        }
    }
}
