import QtQuick 2.15
import QtTest 1.15
import "qrc:/components/pages/proInstallPage"
import "qrc:/components/starParticles"

// The custom-path page: the field's validation order, its error boxes and looks, and the page's
// install and back actions, with the Windows path style.
Item {
    id: root
    width: 400
    height: 500

    // Window-level objects the page reaches by id.
    ParticleBackground { id: particleBg }
    NumberAnimation { id: fadeOutAnimation }
    NumberAnimation { id: fadeInAnimation }
    SequentialAnimation { id: glowPulseAnimation }

    Component {
        id: pageComponent
        ProInstallPage {
            width: 400
            height: 500
        }
    }

    SignalSpy { id: startSpy; signalName: "startProInstall" }
    SignalSpy { id: backSpy; signalName: "navigateBack" }

    TestCase {
        name: "CustomPathPage"
        when: windowShown

        property var page
        property var field
        property var input

        function init() {
            installManager.reset()
            installManager.installPath = "/home/player/.local/share/Zentrova/Korvane"
            logger.clear()
            page = createTemporaryObject(pageComponent, root)
            field = findChild(page, "choosePathComponent")
            input = findChild(page, "inputField")
            // The engine's path is checked at creation in this system's style; the cases below
            // use the Windows rules.
            field.pathStyle = "windows"
            startSpy.target = page
            startSpy.clear()
            backSpy.target = page
            backSpy.clear()
        }

        function boxes() {
            return [findChild(page, "systemErrorBox").visible, findChild(page, "storageErrorBox").visible,
                    findChild(page, "invalidCharBox").visible]
        }

        // Replaces the field's text the way typing or pasting does (assigning the text property
        // from here would cut its tie to the path).
        function type(text) {
            input.remove(0, input.length)
            logger.clear()
            installManager.clearCalls()
            input.insert(0, text)
        }

        function test_startsWithEnginePath() {
            compare(field.installPath, "/home/player/.local/share/Zentrova/Korvane")
            compare(input.text, field.installPath)
            compare(input.cursorPosition, 0, "a long path shows its beginning")
            verify(logger.lines.indexOf("Info|ProInstallPage|Chosen folder is OK") !== -1, logger.lines)
            compare(boxes(), [false, false, false])
            compare(field.width, 352)
            compare(field.height, 120)
            compare(field.mapToItem(page, 0, 0).x, 24)
            compare(field.y, 210)
        }

        function test_validation_data() {
            var ok = "Info|ProInstallPage|Chosen folder is OK"
            var invalid = "Warn|ProInstallPage|Invalid characters in path"
            var system = "Warn|ProInstallPage|System folder chosen"
            return [
                { tag: "C:\\Windows", text: "C:\\Windows", shown: "C:\\Windows", flags: [false, true, false], log: [system], checked: false },
                { tag: "C:\\Windows\\", text: "C:\\Windows\\", shown: "C:\\Windows\\", flags: [false, true, false], log: [system], checked: false },
                { tag: "program files (x86)", text: "c:\\program files (x86)\\Games", shown: "c:\\program files (x86)\\Games",
                  flags: [false, true, false], log: [system], checked: false },
                { tag: "D:\\Windows", text: "D:\\Windows", shown: "D:\\Windows", flags: [false, false, false], log: [ok], checked: true },
                { tag: "drive root", text: "C:\\", shown: "C:\\", flags: [false, false, false], log: [ok], checked: true },
                { tag: "C:\\Games?", text: "C:\\Games?", shown: "C:\\Games?", flags: [true, false, false], log: [invalid], checked: false },
                { tag: "bare C:", text: "C:", shown: "C:", flags: [true, false, false], log: [invalid], checked: false },
                { tag: "forbidden wins over system", text: "C:\\Windows\\a*", shown: "C:\\Windows\\a*",
                  flags: [true, false, false], log: [invalid], checked: false },
                { tag: "typed D:/Games", text: "D:/Games", shown: "D:\\Games", flags: [false, false, false], log: [ok], checked: true },
                { tag: "pasted file URL", text: "file:///D:/Games", shown: "D:\\Games", flags: [false, false, false], log: [ok], checked: true }
            ]
        }

        // flags: invalidCharError, systemError, storageError; at most one is set.
        function test_validation(data) {
            type(data.text)
            compare(input.text, data.shown)
            compare(field.installPath, data.shown)
            compare([field.invalidCharError, field.systemError, field.storageError], data.flags)
            compare(boxes(), [data.flags[1], data.flags[2], data.flags[0]])
            compare(field.hasError, data.flags.indexOf(true) !== -1)
            compare(logger.lines, data.log, "one validation, one log line")
            compare(installManager.calls.length, data.checked ? 1 : 0, "disk checked only when the first two tests pass")
            if (data.checked)
                compare(installManager.calls[0], "checkDiskSpace(" + data.shown + ")")
        }

        function test_tooLittleSpace() {
            installManager.enoughSpace = false
            type("D:\\Games")
            compare([field.invalidCharError, field.systemError, field.storageError], [false, false, true])
            compare(boxes(), [false, true, false])
            compare(logger.lines, ["Error|ProInstallPage|Not enough disk space"])
            // A later path error clears the space error: one flag at a time.
            type("C:\\Windows")
            compare([field.invalidCharError, field.systemError, field.storageError], [false, true, false])
        }

        function test_errorBoxLayout() {
            type("C:\\Windows")
            var box = findChild(page, "systemErrorBox")
            var frame = findChild(page, "mainPart")
            compare(box.width, 352)
            compare(box.height, 70)
            compare(String(box.color), "#4b292a")
            compare(box.radius, 12)
            tryVerify(function() { return box.y - (frame.y + frame.height) === 7 }, 1000, "7 px below the field")
            type("C:\\Games?")
            compare(findChild(page, "invalidCharBox").height, 70)
            installManager.enoughSpace = false
            type("D:\\Games")
            compare(findChild(page, "storageErrorBox").height, 90)
            // The field's border turns dark red with an error while idle.
            tryCompare(frame.border, "color", Qt.rgba(0x4b / 255, 0x29 / 255, 0x2a / 255, 1), 1000)
        }

        function test_installWithValidPath() {
            type("D:/Games")
            var install = findChild(page, "installBtn")
            tryCompare(install, "y", 420, 2000)
            installManager.clearCalls()
            mousePress(install, 20, 20)
            compare(startSpy.count, 0, "after a 50 ms timer")
            tryCompare(startSpy, "count", 1, 500)
            compare(installManager.calls, ["checkInstallFolder(D:\\Games)", "setInstallPath(D:\\Games)",
                                           "startInstall(false)"])
        }

        function test_installWithErrorStartsNothing() {
            type("C:\\Windows")
            var install = findChild(page, "installBtn")
            tryCompare(install, "y", 420, 2000)
            installManager.clearCalls()
            mousePress(install, 20, 20)
            wait(200)
            compare(startSpy.count, 0)
            compare(installManager.calls, [])
            tryCompare(install, "y", 420, 2000)   // and it comes back to try again
        }

        // A folder the engine cannot make, asked about at the press: the page stays, its box says
        // why, the button comes back with the reason for a screen reader, and a new path clears it.
        function test_installIntoFolderThatCannotBeMade() {
            type("D:/afile/Korvane")
            var install = findChild(page, "installBtn")
            tryCompare(install, "y", 420, 2000)
            installManager.folderRefusal = "Путь проходит через файл, а не папку:\nпапку установки здесь не создать."
            installManager.clearCalls()
            mousePress(install, 20, 20)
            mouseRelease(install, 20, 20)
            tryCompare(field, "folderError", true, 500)
            wait(100)
            compare(startSpy.count, 0)
            compare(installManager.calls, ["checkInstallFolder(D:\\afile\\Korvane)"])
            var box = findChild(page, "folderErrorBox")
            verify(box.visible)
            compare(box.title, "Папка недоступна")
            compare(box.body, installManager.folderRefusal)
            var spoken = "Папка недоступна. Путь проходит через файл, а не папку: папку установки здесь не создать."
            compare(input.Accessible.description, spoken)
            compare(install.Accessible.description, spoken, "the button the focus comes back to says why")
            tryCompare(install, "y", 420, 2000)

            type("D:/Korvane")
            compare(field.folderError, false)
            verify(!box.visible)
            installManager.folderRefusal = ""
            tryCompare(install, "y", 420, 2000)
            installManager.clearCalls()
            mousePress(install, 20, 20)
            mouseRelease(install, 20, 20)
            tryCompare(startSpy, "count", 1, 500)
            compare(installManager.calls, ["checkInstallFolder(D:\\Korvane)", "setInstallPath(D:\\Korvane)",
                                           "startInstall(false)"])
        }

        function test_editingAndHoverLooks() {
            var frame = findChild(page, "mainPart")
            mouseMove(frame, 5, 5)
            tryCompare(field, "customHovered", true)
            // Pointing at the choose-folder button keeps the field hovered.
            var chooser = findChild(page, "chooseFolderlBtn")
            mouseMove(chooser, 10, 10)
            compare(field.customHovered, true)
            mouseClick(frame, 5, 5)
            compare(field.customClicked, true)
            verify(input.activeFocus)
            compare(input.cursorPosition, input.text.length)
            tryCompare(frame.border, "color", Qt.rgba(0, 0x66 / 255, 0xfe / 255, 1), 1000)
            // A click anywhere around the field ends editing.
            mouseClick(page, 200, 150)
            compare(field.customClicked, false)
            verify(!input.activeFocus)
            compare(input.cursorPosition, 0)
        }

        function test_backButton() {
            var back = findChild(page, "backButton")
            compare(back.width, 67)
            compare(back.height, 40)
            compare(back.x, 30)
            compare(back.y, 25)
            compare(back.Accessible.name, "Назад")
            var starFadeOut = findChild(particleBg, "starFadeOut")
            mousePress(back, 30, 20)
            compare(backSpy.count, 0, "acts on the release")
            mouseRelease(back, 30, 20)
            compare(backSpy.count, 1)
            verify(!starFadeOut.running, "the back button leaves the stars alone")
        }

        function test_accessibleField() {
            compare(input.Accessible.role, Accessible.EditableText)
            compare(input.Accessible.name, "Путь установки")
            var chooser = findChild(page, "chooseFolderlBtn")
            compare(chooser.Accessible.role, Accessible.Button)
            compare(chooser.Accessible.name, "Выбрать")
        }

        // The dialog is made at the folder button's first press, not with the page; later presses
        // show the same one.
        function test_folderDialog() {
            verify(!field.folderDialog, "made with the page")
            var chooser = findChild(page, "chooseFolderlBtn")
            mousePress(chooser)
            mouseRelease(chooser)
            tryVerify(function() { return field.folderDialog && field.folderDialog.visible }, 2000,
                      "the press did not open the dialog")
            var dialog = field.folderDialog
            compare(dialog.objectName, "folderDialog")
            compare(dialog.title, "Выберите папку установки")
            compare(dialog.selectFolder, true)
            compare(String(dialog.folder), "file:///C:")
            dialog.close()
            logger.clear()
            dialog.rejected()
            compare(logger.lines, ["Info|ProInstallPage|Folder selection cancelled"])
            mousePress(chooser)
            mouseRelease(chooser)
            tryCompare(dialog, "visible", true, 2000)
            compare(field.folderDialog, dialog)
            dialog.close()
        }
    }
}
