// TEST STAND-IN for QtQuick.Dialogs' FileDialog, used only by the Wine runs of the Windows program
// (the Windows Qt they use lacks the module). It has the members the scene uses and shows nothing:
// open() and close() only change `visible`; no folder is ever chosen. Never part of a release.
import QtQml 2.15

QtObject {
    property string title
    property url folder
    property url fileUrl
    property var fileUrls: []
    property bool selectFolder: false
    property bool selectExisting: true
    property bool selectMultiple: false
    property var nameFilters: []
    property int modality: Qt.WindowModal
    property bool visible: false
    // The standard places of Qt's dialog, as fixed folders inside the Wine prefix.
    readonly property var shortcuts: ({
        home: "file:///C:/users/Public", desktop: "file:///C:/users/Public/Desktop",
        documents: "file:///C:/users/Public/Documents"
    })

    signal accepted()
    signal rejected()

    function open() { visible = true }
    function close() { visible = false }
}
