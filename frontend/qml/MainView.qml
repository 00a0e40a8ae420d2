import QtQuick
import Korvel.Shell

// The main view: the instances page fills what the action bar along the
// bottom edge leaves of the window, and is cut at the bar's edge.
Item {
    objectName: "main-view"

    Item {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: bar.top
        clip: true

        InstancesPage {
            anchors.fill: parent
        }
    }

    ActionBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
