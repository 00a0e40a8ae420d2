import QtQuick

// The main view: the instances page above the action bar.
Item {
    objectName: "main-view"

    InstancesPage {
        anchors.fill: parent
    }
}
