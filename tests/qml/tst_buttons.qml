import QtQuick 2.15
import QtTest 1.15
import "qrc:/components/pages"
import "qrc:/components/pages/welcomePage"
import "qrc:/components/pages/proInstallPage"
import "qrc:/components/pages/installPage"
import "qrc:/components/pages/errorPages"
import "qrc:/components/starParticles"
import "qrc:/components/pages/keyboard.js" as Keyboard

// The press-activated button family: looks, sizes and the press behaviour of every member.
Item {
    id: root
    width: 400
    height: 500

    // The window's star background, which most presses stop.
    ParticleBackground { id: particleBg }

    FontLoader { id: testGolosFont; source: "qrc:/assets/golos-text-cyrillic-500-normal.ttf" }

    Component { id: installButton; InstallButton { golosFont: testGolosFont } }
    Component { id: retryButton; RetryButton { golosFont: testGolosFont } }
    Component { id: settingsButton; SettingsButton { golosFont: testGolosFont } }
    Component { id: proxySettingsButton; ProxySettingsButton { golosFont: testGolosFont } }
    Component { id: skipButton; SkipButton { golosFont: testGolosFont } }
    Component { id: chooseFolderButton; ChooseFolderButton { golosFont: testGolosFont } }
    Component { id: nextButton; NextButton { golosFont: testGolosFont } }
    Component { id: openLauncherButton; OpenLauncherButton { golosFont: testGolosFont } }

    SignalSpy { id: clickedSpy; signalName: "clicked" }

    TestCase {
        name: "ButtonFamily"
        when: windowShown

        readonly property color blue: "#0066FE"
        readonly property color white: "#FFFFFF"

        // A fade-out started by the previous case runs for a second; starting does not cancel it.
        // Each case's keys are its own: a press right after the previous case's release is no
        // repeat of it.
        function init() {
            Keyboard.clear()
            tryCompare(findChild(particleBg, "starFadeOut"), "running", false, 2000)
            particleBg.startEmitters()
            clickedSpy.clear()
        }

        function members() {
            var paleLabels = [Qt.rgba(1, 1, 1, 0.45), white, Qt.rgba(1, 1, 1, 0.45)]
            var pale = [Qt.rgba(1, 1, 1, 0.05), 1, Qt.rgba(1, 1, 1, 0.15), 0.75, Qt.rgba(1, 1, 1, 0.15), 1]
            var blueLook = [blue, 1, "#267DFE", 1, blue, 0.75]
            var dark = [Qt.rgba(0, 0, 0, 0.05), 1, Qt.rgba(0, 0, 0, 0.15), 1, Qt.rgba(0, 0, 0, 0.15), 0.75]
            var darkLabels = [Qt.rgba(0, 0, 0, 0.5), "#000000", "#000000"]
            return [
                { tag: "InstallButton", component: installButton, size: [242, 50], radius: 15, label: "Установить лаунчер",
                  family: "Golos Text", pixelSize: 16, weight: Font.Medium, look: blueLook, labels: [white, white, white],
                  reset: 300, stopsStars: true, icon: "qrc:/assets/download.svg" },
                { tag: "RetryButton", component: retryButton, size: [170, 50], radius: 15, label: "Повторить",
                  family: "Golos Text", pixelSize: 16, weight: Font.Medium, look: blueLook, labels: [white, white, white],
                  reset: 200, stopsStars: true, icon: "qrc:/assets/retry.svg" },
                { tag: "SettingsButton", component: settingsButton, size: [200, 35], radius: 28, label: "Детальная установка",
                  family: "Golos Text", pixelSize: 14, weight: Font.Normal, look: pale, labels: paleLabels,
                  reset: 300, stopsStars: true, icon: "qrc:/assets/gear.svg" },
                { tag: "ProxySettingsButton", component: proxySettingsButton, size: [250, 35], radius: 28,
                  label: "Настройки прокси-сервера", family: "Golos Text", pixelSize: 14, weight: Font.Normal,
                  look: pale, labels: paleLabels, reset: 300, stopsStars: true, icon: "qrc:/assets/gear.svg" },
                { tag: "SkipButton", component: skipButton, size: [130, 35], radius: 28, label: "Пропустить",
                  family: "Golos Text", pixelSize: 14, weight: Font.Normal, look: pale, labels: paleLabels,
                  reset: 300, stopsStars: false, icon: "" },
                { tag: "ChooseFolderButton", component: chooseFolderButton, size: [110, 30], radius: 12, label: "Выбрать",
                  family: "Golos Text", pixelSize: 14, weight: Font.Normal, look: pale, labels: paleLabels,
                  reset: 300, stopsStars: true, icon: "qrc:/assets/folder.svg" },
                { tag: "NextButton", component: nextButton, size: [80, 50], radius: 15, label: "Далее",
                  family: "Golos Text", pixelSize: 16, weight: Font.Medium, look: dark, labels: darkLabels,
                  reset: 300, stopsStars: true, icon: "" },
                { tag: "OpenLauncherButton", component: openLauncherButton, size: [170, 50], radius: 15,
                  label: "Открыть лаунчер", family: "Golos Text", pixelSize: 16, weight: Font.Medium, look: dark,
                  labels: darkLabels, reset: 300, stopsStars: true, icon: "" }
            ]
        }

        function create(data) {
            var button = createTemporaryObject(data.component, root, { x: 50, y: 100 })
            verify(button)
            clickedSpy.target = button
            return button
        }

        function labelOf(button) {
            var found = null
            function walk(item) {
                for (var i = 0; i < item.children.length && !found; ++i) {
                    var c = item.children[i]
                    if (c.text !== undefined && c.font !== undefined && c.text === button.text && c !== button)
                        found = c
                    else
                        walk(c)
                }
            }
            walk(button.contentItem)
            return found
        }

        function sameColour(actual, expected, what) {
            var e = Qt.tint(expected, "transparent")
            verify(Math.abs(actual.r - e.r) < 0.01 && Math.abs(actual.g - e.g) < 0.01
                   && Math.abs(actual.b - e.b) < 0.01 && Math.abs(actual.a - e.a) < 0.01,
                   what + ": " + actual + " expected " + expected)
        }

        function checkLook(button, index, data) {
            tryVerify(function() {
                var c = button.background.color, e = Qt.tint(data.look[2 * index], "transparent")
                return Math.abs(c.r - e.r) < 0.01 && Math.abs(c.a - e.a) < 0.01
                       && Math.abs(button.background.opacity - data.look[2 * index + 1]) < 0.01
            }, 1000, "background of state " + index)
            sameColour(button.background.color, data.look[2 * index], "background colour")
            tryVerify(function() {
                var c = labelOf(button).color, e = Qt.tint(data.labels[index], "transparent")
                return Math.abs(c.a - e.a) < 0.01 && Math.abs(c.r - e.r) < 0.01
            }, 1000, "label colour of state " + index)
        }

        // The pressed look lasts the member's reset time from the press. QML timers run on the
        // animation clock, which a loaded machine makes coarse: the interval itself is checked
        // exactly, the time seen on the wall clock roughly.
        function checkResetTime(button, pressed, reset) {
            compare(findChild(button, "resetTimer").interval, reset)
            while (button.isClicked && Date.now() - pressed < reset + 1000)
                wait(5)
            var lasted = Date.now() - pressed
            verify(!button.isClicked, "still pressed")
            verify(lasted >= reset - 60 && lasted < reset + 500, "pressed look lasted " + lasted + " ms")
        }

        function test_looks_data() { return members() }
        function test_looks(data) {
            var button = create(data)
            compare(button.width, data.size[0])
            compare(button.height, data.size[1])
            compare(button.background.radius, data.radius)
            compare(button.text, data.label)
            compare(button.Accessible.name, data.label)
            compare(button.Accessible.role, Accessible.Button)
            var label = labelOf(button)
            verify(label, "label")
            compare(label.font.family, data.family)
            compare(label.font.pixelSize, data.pixelSize)
            compare(label.font.weight, data.weight)
            // Base look before any state is set, then the three states.
            checkLook(button, 0, data)
            button.state = "hovered"; checkLook(button, 1, data)
            button.state = "clicked"; checkLook(button, 2, data)
            button.state = "normal"; checkLook(button, 0, data)
            compare(button.iconSource.toString(), data.icon)
            // The label and its icon sit centred in the button.
            var row = label.parent
            var centre = row.mapToItem(button, row.width / 2, row.height / 2)
            fuzzyCompare(centre.x, button.width / 2, 1)
            fuzzyCompare(centre.y, button.height / 2, 1)
        }

        function test_leftPressActsAtOnce_data() { return members() }
        function test_leftPressActsAtOnce(data) {
            var button = create(data)
            var fadeOut = findChild(particleBg, "starFadeOut")
            var pressed = Date.now()
            mousePress(button, 10, 10, Qt.LeftButton)
            compare(clickedSpy.count, 1, "clicked on the press, before any release")
            compare(button.isClicked, true)
            compare(button.state, "clicked")
            compare(fadeOut.running, data.stopsStars, "star background stopped")
            mouseRelease(button, 10, 10, Qt.LeftButton)
            compare(clickedSpy.count, 1, "the release adds nothing")
            checkResetTime(button, pressed, data.reset)
            // The pointer is over the button, so it goes back to its hovered look.
            compare(button.state, "hovered")
        }

        function test_rightPressOnlyLooks_data() { return members() }
        function test_rightPressOnlyLooks(data) {
            var button = create(data)
            var fadeOut = findChild(particleBg, "starFadeOut")
            mouseMove(root, 5, 5)
            var pressed = Date.now()
            mousePress(button, 10, 10, Qt.RightButton)
            mouseRelease(button, 10, 10, Qt.RightButton)
            compare(button.state, "clicked")
            compare(clickedSpy.count, 0)
            verify(!fadeOut.running, "a right press leaves the stars alone")
            checkResetTime(button, pressed, data.reset)
        }

        function test_spaceActsWithoutPressSteps_data() { return members() }
        function test_spaceActsWithoutPressSteps(data) {
            var button = create(data)
            var fadeOut = findChild(particleBg, "starFadeOut")
            button.forceActiveFocus()
            keyPress(Qt.Key_Space)
            keyRelease(Qt.Key_Space)
            compare(clickedSpy.count, 1)
            compare(button.isClicked, false)
            verify(button.state !== "clicked")
            verify(!fadeOut.running)
        }

        function test_hoverIgnoredWhilePressed() {
            var button = create(members()[0])
            mouseMove(button, 20, 20)
            tryCompare(button, "state", "hovered")
            mousePress(button, 20, 20, Qt.RightButton)
            mouseMove(root, 390, 490)
            compare(button.state, "clicked", "leaving while pressed changes nothing")
            tryCompare(button, "state", "normal", 500)
        }
    }
}
