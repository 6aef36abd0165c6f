import QtQuick 2.15
import QtQuick.Controls 2.15

// The completion panel: the shortcut choice after a custom install, then the open-launcher button.
Item {
    id: endInstall

    property var golosFont
    property int windowHeight: 500
    // True while the install page is the current one: the panel's controls take the keyboard focus.
    property bool keyboardActive: false
    // The button of the panel's current page, which takes the focus once that page has come in.
    readonly property Item mainControl: stackView.currentItem && stackView.currentItem.keyboardReachable
                                        ? stackView.currentItem.mainControl : null

    width: 352
    height: 300

    Connections {
        target: installManager
        function onFastInstallComplete() {
            stackView.push(openLauncherPage)
        }
    }

    StackView {
        id: stackView
        objectName: "endInstallStack"
        anchors.fill: parent
        initialItem: choicePage
        Accessible.name: installManager.installHint

        pushEnter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 100; easing.type: Easing.InOutQuad }
        }
        pushExit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150; easing.type: Easing.InOutQuad }
        }
        popEnter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 100; easing.type: Easing.InOutQuad }
        }
        popExit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150; easing.type: Easing.InOutQuad }
        }
    }

    FontLoader {
        id: golosFont400
        source: "qrc:/assets/GolosText-VariableFont_wght.ttf"
    }

    Component {
        id: choicePage

        FocusScope {
            id: choicePageItem
            objectName: "choicePage"
            width: 352
            height: 190

            property Item mainControl: confirmSelectionButton
            // Keys reach the page once its button is in view, at rest: a key pressed as the page
            // comes in was meant for what was there before.
            readonly property bool keyboardReachable: endInstall.keyboardActive && StackView.status === StackView.Active
                                                      && !nextSlideIn.running

            // The box with the Next button 16 px below it, centred as a whole on this item.
            Item {
                id: choiceColumn
                width: 352
                height: choiceBox.height + 16 + confirmSelectionButton.height
                anchors.verticalCenter: parent.verticalCenter

                function init() {
                    confirmSelectionButton.y = endInstall.windowHeight + 100
                    nextSlideIn.restart()
                }

                Component.onCompleted: init()
                onVisibleChanged: if (visible) init()

                Rectangle {
                    id: choiceBox
                    objectName: "choiceBox"
                    width: 352
                    height: 190
                    color: "#edeff2"
                    radius: 12

                    Column {
                        anchors.fill: parent
                        anchors.margins: 18
                        spacing: 11

                        Row {
                            spacing: 7

                            Image {
                                source: "qrc:/assets/shortcutFace.svg"
                                width: 20
                                height: 20
                                anchors.verticalCenter: parent.verticalCenter
                                fillMode: Image.PreserveAspectFit
                                sourceSize: Qt.size(80, 80)
                                smooth: true
                            }

                            Text {
                                id: choiceTitle
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Ярлык лаунчера"
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                color: "#000"
                                font.family: endInstall.golosFont ? endInstall.golosFont.name : ""
                                font.weight: Font.Medium
                                font.pixelSize: 18
                            }
                        }

                        Text {
                            width: parent.width
                            text: "Установщик автоматически создаст ярлыки\nлаунчера в следующих местах"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text.replace(/\n/g, " ")
                            color: Qt.rgba(0, 0, 0, 0.4)
                            font.family: golosFont400.name
                            font.weight: Font.Normal
                            font.pixelSize: 14
                            wrapMode: Text.WordWrap
                        }

                        Column {
                            width: parent.width
                            spacing: -8

                            ToggleSwitch {
                                id: desktopToggle
                                objectName: "desktopToggle"
                                toggleText: "На рабочем столе"
                                toggleChecked: true
                                golosFont: endInstall.golosFont
                                Accessible.description: choiceTitle.text
                                keyboardReachable: choicePageItem.keyboardReachable
                            }

                            ToggleSwitch {
                                id: taskbarToggle
                                objectName: "taskbarToggle"
                                toggleText: "В меню Пуск"
                                golosFont: endInstall.golosFont
                                Accessible.description: choiceTitle.text
                                keyboardReachable: choicePageItem.keyboardReachable
                            }
                        }
                    }
                }

                NextButton {
                    id: confirmSelectionButton
                    objectName: "confirmSelectionButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: endInstall.windowHeight + 100
                    golosFont: endInstall.golosFont
                    keyboardReachable: choicePageItem.keyboardReachable
                    onClicked: {
                        // The choice is made: nothing of it takes a second press.
                        choicePageItem.enabled = false
                        if (desktopToggle.toggleChecked)
                            installManager.setDesktopIcon()
                        if (taskbarToggle.toggleChecked)
                            installManager.setStartMenuIcon()
                        logger.logInfo("EndInstall", "Installation finished successfully.")
                        installManager.setInstallHint("Лаунчер установлен!")
                        stackView.push(openLauncherPage)
                        // Not inside the press: the elevation prompt may come up.
                        Qt.callLater(function() { installManager.setFirewallRule() })
                    }
                }

                NumberAnimation {
                    id: nextSlideIn
                    target: confirmSelectionButton
                    property: "y"
                    to: 250
                    duration: 600
                    easing.type: Easing.OutQuad
                }
            }
        }
    }

    Component {
        id: openLauncherPage

        FocusScope {
            id: openLauncherPageItem
            objectName: "openLauncherPage"
            width: 352
            height: 300

            property Item mainControl: openLauncher
            readonly property bool keyboardReachable: endInstall.keyboardActive && StackView.status === StackView.Active
                                                      && !launcherSlideIn.running

            // From here on the installation is done and the window may be closed.
            function init() {
                openLauncher.y = endInstall.windowHeight + 100
                installManager.setCanSafelyClose(true)
                launcherSlideIn.restart()
            }

            Component.onCompleted: init()
            onVisibleChanged: if (visible) init()

            OpenLauncherButton {
                id: openLauncher
                objectName: "openLauncher"
                anchors.horizontalCenter: parent.horizontalCenter
                y: endInstall.windowHeight + 100
                golosFont: endInstall.golosFont
                keyboardReachable: openLauncherPageItem.keyboardReachable
                onClicked: {
                    openLauncherPageItem.enabled = false
                    installManager.openLauncher()
                    Qt.quit()
                }
            }

            NumberAnimation {
                id: launcherSlideIn
                target: openLauncher
                property: "y"
                to: 220
                duration: 600
                easing.type: Easing.OutQuad
            }
        }
    }
}
