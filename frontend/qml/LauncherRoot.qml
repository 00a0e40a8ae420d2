import QtQuick
import Korvel.Shell

// The page that fills the window, and the toasts above it. Each part is
// loaded when it is first shown.
Item {
    id: root
    objectName: "launcher-root"
    // Where the keys go while no control holds the focus.
    focus: true
    // Escape from outside the page's parts (the action bar, nothing).
    Keys.onEscapePressed: event => event.accepted = Instances.escape("")

    Item {
        anchors.fill: parent

        Loader {
            anchors.fill: parent
            active: Root.page === "main-view"
            source: "MainView.qml"
        }
        Loader {
            anchors.fill: parent
            active: Root.page === "update-page"
            source: "UpdatePage.qml"
        }
    }

    // Painted last, so above whichever page is shown.
    Loader {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: Theme.rem
        anchors.rightMargin: Theme.rem
        width: 360
        active: Root.toasts.count > 0
        source: "ToastLayer.qml"
    }
}
