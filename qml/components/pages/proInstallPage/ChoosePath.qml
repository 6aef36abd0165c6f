import QtQuick 2.15
import QtQuick.Dialogs 1.3
import ".."
import "../keyboard.js" as Keyboard
import "pathRules.js" as PathRules

// The installation folder field: typed, pasted or picked with the folder dialog, checked on every
// change, with a box under the field that says what is wrong with the path.
Item {
    id: choosePath

    property var golosFont
    property string installPath
    property bool invalidCharError: false
    property bool systemError: false
    property bool storageError: false
    // Why the engine cannot make the folder or write in it, asked when the install is pressed;
    // empty until then and after every change of the path.
    property string folderProblem: ""
    readonly property bool folderError: folderProblem !== ""
    property bool hasError: invalidCharError || systemError || storageError || folderError
    // What is wrong with the path as the box beneath says it, for a screen reader; empty when nothing is.
    readonly property string problemSpoken: systemError ? systemErrorBox.spoken
                                          : storageError ? storageErrorBox.spoken
                                          : invalidCharError ? invalidCharBox.spoken
                                          : folderError ? folderErrorBox.spoken : ""
    property bool customHovered: false
    property bool customClicked: false
    // False while the page is not the current one: Tab passes the input and the button by.
    property bool keyboardReachable: true
    // The running program follows its own system's path conventions; tests may set another style.
    property string pathStyle: PathRules.hostStyle(Qt.platform.os)
    // The engine's path is checked when the field is made, or, in a page made before it is shown,
    // taken again and checked by `checkEnginePath()` when it is shown.
    property bool checkOnCreation: true
    // Made by `openFolderDialog()` when the folder button is first pressed.
    property var folderDialog: null
    // The input was last entered with the pointer: no focus ring round the field (its editing look
    // shows that it has the focus).
    property bool enteredByPointer: false
    // The folder button showed its focus ring when it opened the dialog: the ring comes back with
    // the focus when the dialog closes.
    property bool chooserMarkedBeforeDialog: false

    width: 352
    height: 120

    function checkEnginePath() {
        var enginePath = installManager.getInstallPath()
        if (installPath === enginePath) {
            validate(enginePath)
            return
        }
        // The field follows and checks the new text.
        installPath = enginePath
        inputField.cursorPosition = 0
    }

    // Asked when the install is pressed: the engine makes the folder, or says why it cannot.
    function checkFolder() {
        folderProblem = installManager.checkInstallFolder(installPath)
        if (folderError)
            logger.logWarning("ProInstallPage", "Folder cannot be used")
        return !folderError
    }

    function validate(path) {
        folderProblem = ""
        switch (PathRules.pathProblem(path, pathStyle)) {
        case "invalidChars":
            invalidCharError = true
            systemError = false
            storageError = false
            logger.logWarning("ProInstallPage", "Invalid characters in path")
            return
        case "systemFolder":
            systemError = true
            invalidCharError = false
            storageError = false
            logger.logWarning("ProInstallPage", "System folder chosen")
            return
        }
        systemError = false
        invalidCharError = false
        if (!installManager.checkDiskSpace(path)) {
            storageError = true
            logger.logError("ProInstallPage", "Not enough disk space")
        } else {
            storageError = false
            logger.logInfo("ProInstallPage", "Chosen folder is OK")
        }
    }

    // The folder dialog is made when first asked for. Qt Quick Dialogs makes its QML stand-in dialog
    // (with Controls 1) even where the system's own is shown, a cost that every page made ahead would
    // otherwise carry whether or not the user ever opens it.
    function openFolderDialog() {
        chooserMarkedBeforeDialog = chooseFolderlBtn.visualFocus
        if (!folderDialog)
            folderDialog = folderDialogComponent.createObject(choosePath)
        folderDialog.open()
    }

    Component {
        id: folderDialogComponent

        FileDialog {
            objectName: "folderDialog"
            title: "Выберите папку установки"
            selectFolder: true
            modality: Qt.WindowModal
            folder: choosePath.pathStyle === PathRules.WINDOWS ? "file:///C:" : shortcuts.home
            onAccepted: {
                if (fileUrl.toString() === "") {
                    logger.logInfo("ProInstallPage", "No folder selected")
                    return
                }
                choosePath.installPath = PathRules.cleanFilePath(PathRules.folderUrlToText(fileUrl),
                                                                 choosePath.pathStyle)
                logger.logInfo("ProInstallPage", "Folder selected:" + choosePath.installPath)
            }
            onRejected: logger.logInfo("ProInstallPage", "Folder selection cancelled")
            onVisibleChanged: if (!visible) choosePath.restoreChooserMark()
        }
    }

    // The window takes the keyboard back from the dialog for a reason of its own, not a key's: the
    // folder button shows its ring again as it did before.
    function restoreChooserMark() {
        if (!chooserMarkedBeforeDialog || !chooseFolderlBtn.activeFocus)
            return
        chooserMarkedBeforeDialog = false
        if (!chooseFolderlBtn.visualFocus)
            chooseFolderlBtn.focusReason = Qt.TabFocusReason
    }

    Connections {
        target: chooseFolderlBtn
        function onActiveFocusChanged() {
            if (chooseFolderlBtn.activeFocus)
                choosePath.restoreChooserMark()
        }
    }

    // A click anywhere around the field ends editing.
    MouseArea {
        width: 400
        height: 1000
        anchors.centerIn: parent
        acceptedButtons: Qt.LeftButton
        onClicked: {
            inputField.focus = false
            choosePath.customClicked = false
        }
    }

    Column {
        width: 352
        spacing: 7

        Rectangle {
            id: mainPart
            objectName: "mainPart"
            width: 352
            height: 50
            radius: 12
            border.width: 1
            color: choosePath.customClicked ? Qt.rgba(1, 1, 1, 0)
                 : choosePath.customHovered ? Qt.rgba(1, 1, 1, 0.15) : Qt.rgba(1, 1, 1, 0)
            border.color: choosePath.customClicked ? "#0066fe"
                        : choosePath.customHovered ? Qt.rgba(1, 1, 1, 0.15)
                        : choosePath.hasError ? "#4b292a" : Qt.rgba(1, 1, 1, 0.15)

            Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.OutQuad } }
            Behavior on border.color { ColorAnimation { duration: 200; easing.type: Easing.OutQuad } }

            // Reached from the keyboard, the field is ringed as the buttons are.
            FocusMark {
                shown: inputField.activeFocus && !choosePath.enteredByPointer
                cornerRadius: mainPart.radius
            }

            // A press on the input itself, noted and passed on to it.
            MouseArea {
                anchors.fill: parent
                z: 1
                acceptedButtons: Qt.LeftButton
                onPressed: function(mouse) {
                    Keyboard.pointerUsed()
                    mouse.accepted = false
                }
            }

            // The pointer over the frame, its input or its button: all of it is the field.
            HoverHandler {
                onHoveredChanged: choosePath.customHovered = hovered
            }

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton
                cursorShape: Qt.IBeamCursor
                onClicked: {
                    if (choosePath.customClicked)
                        return
                    choosePath.customClicked = true
                    inputField.cursorPosition = inputField.text.length
                    inputField.forceActiveFocus()
                }
            }

            Row {
                x: 15
                width: 342
                height: 34
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12

                Column {
                    width: 205
                    height: 34
                    clip: true

                    Text {
                        width: 205
                        text: "Путь установки"
                        font.family: choosePath.golosFont ? choosePath.golosFont.name : ""
                        font.weight: Font.Normal
                        font.pixelSize: 14
                        color: Qt.rgba(1, 1, 1, 0.45)
                    }

                    TextInput {
                        id: inputField
                        objectName: "inputField"
                        property bool created: false

                        width: 204
                        text: choosePath.installPath
                        color: "#FFFFFF"
                        font.family: choosePath.golosFont ? choosePath.golosFont.name : ""
                        font.weight: Font.Normal
                        font.pixelSize: 14
                        selectByMouse: true
                        selectionColor: "#0066fe"
                        // Tab brings the editing look with its blue border: that is its focus mark.
                        TabStop {
                            target: inputField
                            reachable: choosePath.keyboardReachable
                        }
                        // Idle, a long path shows its beginning; while editing the view follows
                        // the cursor.
                        autoScroll: activeFocus
                        Accessible.role: Accessible.EditableText
                        Accessible.name: "Путь установки"
                        // A refused path: what is wrong with it, as the box beneath says.
                        Accessible.description: choosePath.problemSpoken
                        Accessible.focusable: choosePath.keyboardReachable

                        Component.onCompleted: {
                            created = true
                            if (choosePath.checkOnCreation)
                                choosePath.checkEnginePath()
                            cursorPosition = 0
                        }

                        onTextChanged: {
                            if (!created)
                                return
                            var typed = text
                            var cleaned = PathRules.cleanFilePath(typed, choosePath.pathStyle)
                            if (cleaned !== choosePath.installPath) {
                                choosePath.installPath = cleaned
                                // Rewriting the input changed the text again, and that change was
                                // checked already.
                                if (typed !== cleaned)
                                    return
                            }
                            choosePath.validate(cleaned)
                        }

                        onActiveFocusChanged: {
                            if (activeFocus) {
                                choosePath.enteredByPointer = !Keyboard.keyboardLast()
                                if (!choosePath.customClicked) {
                                    choosePath.customClicked = true
                                    cursorPosition = text.length
                                }
                            } else {
                                choosePath.customClicked = false
                                choosePath.enteredByPointer = false
                                cursorPosition = 0
                            }
                        }

                        // Typing repeats as usual; what the keys do is only noted.
                        Keys.onPressed: function(event) { Keyboard.press(event) }
                        Keys.onReleased: function(event) { Keyboard.release(event) }
                    }
                }

                ChooseFolderButton {
                    id: chooseFolderlBtn
                    objectName: "chooseFolderlBtn"
                    anchors.verticalCenter: parent.verticalCenter
                    golosFont: choosePath.golosFont
                    keyboardReachable: choosePath.keyboardReachable
                    Accessible.description: "Выбрать папку установки"
                    onClicked: oneShot.after(10, choosePath.openFolderDialog)
                }
            }
        }

        ErrorBox {
            id: systemErrorBox
            objectName: "systemErrorBox"
            visible: choosePath.systemError
            height: 70
            withMarker: true
            golosFont: choosePath.golosFont
            title: "Недопустимое расположение"
            body: "Путь установки не может находиться в\nсистемной папке."
        }

        ErrorBox {
            id: storageErrorBox
            objectName: "storageErrorBox"
            visible: choosePath.storageError
            height: 90
            withMarker: true
            golosFont: choosePath.golosFont
            title: "Недостаточно места"
            body: "Для нормальной установки и\nпоследующей работы лаунчера требуется\nминимум 3 ГБ свободного места на диске."
        }

        ErrorBox {
            id: invalidCharBox
            objectName: "invalidCharBox"
            visible: choosePath.invalidCharError
            height: 70
            withMarker: false
            golosFont: choosePath.golosFont
            title: "Путь содержит недопустимые символы"
            body: "Путь установки не должен \nсодержать символы: < > : \" / \\ | ? *"
        }

        ErrorBox {
            id: folderErrorBox
            objectName: "folderErrorBox"
            visible: choosePath.folderError
            height: 70
            withMarker: true
            golosFont: choosePath.golosFont
            title: "Папка недоступна"
            body: choosePath.folderProblem
        }
    }

    OneShot { id: oneShot }
}
