import QtQuick 2.15
import QtQuick.Controls 2.15
import "pages"
import "pages/welcomePage"
import "pages/proInstallPage"
import "pages/installPage"
import "pages/errorPages"

// The installer's pages. Pages report what the user did through their signals; this stack turns
// those and the engine's signals into page changes and engine calls.
StackView {
    id: stackView

    property var golosFont
    property var unboundedFont

    initialItem: WelcomePage {
        id: welcomePageComponent
        golosFont: stackView.golosFont
        unboundedFont: stackView.unboundedFont
        onStartQuickInstall: stackView.push(installPageComponent)
        onGoToInstallSettings: stackView.push(proInstallPageComponent)
    }

    Component {
        id: installPageComponent
        InstallPage {
            golosFont: stackView.golosFont
            unboundedFont: stackView.unboundedFont
        }
    }

    Component {
        id: proInstallPageComponent
        ProInstallPage {
            golosFont: stackView.golosFont
            unboundedFont: stackView.unboundedFont
            onStartProInstall: stackView.push(installPageComponent)
            onNavigateBack: {
                particleBg.startEmitters()
                fadeInAnimation.start()
                stackView.pop()
            }
        }
    }

    Component {
        id: downloadErrorPage
        DownloadErrorPage {
            golosFont: stackView.golosFont
            unboundedFont: stackView.unboundedFont
            // The error page stays beneath the new install page.
            onRetryInstall: {
                stackView.push(installPageComponent)
                installManager.retryFailedTasks()
            }
        }
    }

    Component {
        id: storageErrorPage
        StorageErrorPage {
            golosFont: stackView.golosFont
            unboundedFont: stackView.unboundedFont
            onRetryInstall: {
                stackView.pop()
                stackView.push(installPageComponent)
                installManager.startInstall(true)
            }
        }
    }

    Component {
        id: firewallErrorPage
        FirewallErrorPage {
            golosFont: stackView.golosFont
            unboundedFont: stackView.unboundedFont
            onRetryFirewallCall: Qt.callLater(function() {
                stackView.pop()
                installManager.setFirewallRule()
            })
            onSkipFirewall: Qt.callLater(function() {
                stackView.pop()
                logger.logInfo("EndInstall", "User skipped firewall step.")
            })
        }
    }

    OneShot {
        id: oneShot
    }

    Connections {
        target: installManager

        function onDownloadFailed() {
            stackView.push(downloadErrorPage)
        }

        // Let the install page show for a moment before the error replaces it.
        function onInsufficientDiskSpace() {
            oneShot.after(700, function() {
                stackView.pop()
                stackView.push(storageErrorPage)
            })
        }

        function onFirewallRuleFailed() {
            Qt.callLater(function() {
                if (typeof particleBg !== "undefined" && particleBg)
                    particleBg.stopEmitters()
                stackView.push(firewallErrorPage)
            })
        }
    }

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
