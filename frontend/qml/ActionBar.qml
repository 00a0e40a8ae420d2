import QtQuick
import Korvel.Shell

// The bar along the bottom of the main view: the three panel buttons and
// Refresh, left to right, on the window's background below a border line.
Rectangle {
    id: bar
    objectName: "action-bar"

    readonly property real padding: 0.75 * Theme.rem

    implicitHeight: 1 + buttons.implicitHeight + 2 * padding
    color: Theme.background

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: Theme.border
    }

    Row {
        id: buttons
        x: bar.padding
        y: 1 + bar.padding
        spacing: 0.5 * Theme.rem

        Repeater {
            model: MainViewController.buttons
            delegate: BarButton {
                required property string key
                required property string label
                required property bool disabled

                objectName: key
                text: label
                enabled: !disabled
                onClicked: MainViewController.click(key)
            }
        }
    }
}
