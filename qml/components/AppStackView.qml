import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import "pages"
import "pages/keyboard.js" as Keyboard
import "pages/welcomePage"
import "pages/proInstallPage"
import "pages/installPage"
import "pages/errorPages"

// The installer's pages. Pages report what the user did through their signals; this stack turns
// those and the engine's signals into page changes and engine calls.
// The pages that may follow the page shown (`nextPagesAfter`) are made while it is shown, so a
// change of page shows a finished page and its transition is drawn frame by frame. A page is still
// a new one for each push, and is destroyed once it has been popped.
StackView {
    id: stackView

    property var golosFont
    property var unboundedFont
    // Where pages made ahead of time wait, hidden (the window gives an area beneath its cover).
    property alias waitingArea: preparedPages.waitingArea

    // A screen reader that lands on the stack hears the heading of the page it shows, or, while that
    // page leaves (the stack holds the focus between two pages), of the page it leaves for.
    Accessible.name: currentItem ? (currentItem.headingAhead || currentItem.heading || "").replace(/\n/g, " ") : ""

    // The component each page in the stack was made from (the welcome page excepted).
    property var kinds: []
    // The page shown covers the whole window (the completion page's white ground).
    readonly property bool pageCoversWindow: currentItem !== null && currentItem.coversWindow === true

    // The download error page the user has not answered yet. A page may start the engine before it
    // asks for the install page; when the start failed at once, the error page is already shown and
    // the install page must not cover it: the failure ends on its error page whatever the order.
    property var unansweredError: null

    // Pushes a new page of this kind, the one made ahead if it is there, and returns it.
    function pushNew(component) {
        if (component === installPageComponent && unansweredError && currentItem === unansweredError)
            return currentItem
        var page = preparedPages.take(component)
        kinds.push({ page: page, component: component })
        stackView.push(page)
        return page
    }

    // Puts a new page of this kind in place of the current one. (A pop and a push would make the
    // page beneath the current one for a moment, and its main control would take the focus.)
    function replaceNew(component) {
        var page = preparedPages.take(component)
        kinds.push({ page: page, component: component })
        stackView.replace(page)
        return page
    }

    function kindOf(page) {
        for (var i = 0; i < kinds.length; ++i) {
            if (kinds[i].page === page)
                return kinds[i].component
        }
        return null
    }

    function nextPagesAfter(page) {
        if (page === welcomePageComponent)
            return [proInstallPageComponent, installPageComponent]
        switch (kindOf(page)) {
        case proInstallPageComponent:
        case downloadErrorPage:
        case storageErrorPage:
            return [installPageComponent]
        case installPageComponent:
            return [downloadErrorPage]
        }
        return []
    }

    function inStack(page) {
        for (var i = 0; i < depth; ++i) {
            if (get(i, StackView.DontLoad) === page)
                return true
        }
        return false
    }

    function prepareNextPages() {
        kinds = kinds.filter(function(kind) { return inStack(kind.page) })
        var next = nextPagesAfter(currentItem)
        for (var i = 0; i < next.length; ++i)
            preparedPages.prepare(next[i])
    }

    initialItem: WelcomePage {
        id: welcomePageComponent
        golosFont: stackView.golosFont
        unboundedFont: stackView.unboundedFont
        onStartQuickInstall: stackView.pushNew(installPageComponent)
        onGoToInstallSettings: stackView.pushNew(proInstallPageComponent).shown()
    }

    Component {
        id: installPageComponent
        InstallPage {
            golosFont: stackView.golosFont
            unboundedFont: stackView.unboundedFont
            StackView.onRemoved: destroy()
        }
    }

    Component {
        id: proInstallPageComponent
        ProInstallPage {
            madeAhead: true
            golosFont: stackView.golosFont
            unboundedFont: stackView.unboundedFont
            StackView.onRemoved: destroy()
            onStartProInstall: stackView.pushNew(installPageComponent)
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
            StackView.onRemoved: destroy()
            // The error page stays beneath the new install page.
            onRetryInstall: {
                stackView.unansweredError = null
                stackView.pushNew(installPageComponent)
                installManager.retryFailedTasks()
            }
        }
    }

    Component {
        id: storageErrorPage
        StorageErrorPage {
            golosFont: stackView.golosFont
            unboundedFont: stackView.unboundedFont
            StackView.onRemoved: destroy()
            onRetryInstall: {
                stackView.replaceNew(installPageComponent)
                installManager.startInstall(true)
            }
        }
    }

    Component {
        id: firewallErrorPage
        FirewallErrorPage {
            golosFont: stackView.golosFont
            unboundedFont: stackView.unboundedFont
            StackView.onRemoved: destroy()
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

    PreparedPages {
        id: preparedPages
    }

    NextFrame {
        id: nextFrame
    }

    // Made once the page now shown has come to rest, in the frames' spare time.
    onBusyChanged: if (!busy) prepareNextPages()
    // The first page is drawn before anything else is made.
    Component.onCompleted: nextFrame.then(prepareNextPages)

    // Keys that no control took: between pages, or on a page without a control that has the focus.
    Keys.onPressed: function(event) { Keyboard.press(event) }
    Keys.onReleased: function(event) { Keyboard.release(event) }

    // Keys released while another window has the keyboard are never seen here.
    Connections {
        target: stackView.Window.window
        function onActiveChanged() {
            if (!stackView.Window.window.active)
                Keyboard.clear()
        }
    }

    Connections {
        target: installManager

        function onDownloadFailed() {
            stackView.unansweredError = stackView.pushNew(downloadErrorPage)
        }

        // The install page shows for 700 ms, counted from its first frame, before the error
        // replaces it; the error page is made meanwhile.
        function onInsufficientDiskSpace() {
            preparedPages.prepare(storageErrorPage)
            nextFrame.then(function() {
                oneShot.after(700, function() { stackView.replaceNew(storageErrorPage) })
            })
        }

        function onFirewallRuleFailed() {
            Qt.callLater(function() {
                if (typeof particleBg !== "undefined" && particleBg)
                    particleBg.stopEmitters()
                stackView.pushNew(firewallErrorPage)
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
    replaceEnter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 100; easing.type: Easing.InOutQuad }
    }
    replaceExit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150; easing.type: Easing.InOutQuad }
    }
}
