import QtQuick
import QtQuick.Controls.Basic
import Korvel.Shell

// The instances page: the card groups in one scrolling list with the
// create dialog over it, the side element beside it, the overlays above
// both. Each part (panel, dialog, overlay) is built once with the page and
// shown while the page says so, so what was typed into it stays.
Item {
    id: page
    objectName: "instances-page"

    readonly property real cardWidth: 20 * Theme.rem
    readonly property real gap: 0.75 * Theme.rem

    function partsIn(region) {
        return Instances.parts.filter(p => p.region === region);
    }

    Item {
        id: content
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: side.left

        ListView {
            id: list
            objectName: "instances-list"
            anchors.fill: parent
            clip: true
            topMargin: Theme.rem
            bottomMargin: Theme.rem
            boundsBehavior: Flickable.StopAtBounds
            model: Instances.rows
            delegate: InstanceGroup {
                x: Theme.rem
                width: list.width - 2 * Theme.rem
            }
            ScrollBar.vertical: ScrollBar {}
        }

        Binding {
            target: Instances
            property: "columns"
            value: Math.floor((list.width - 2 * Theme.rem + page.gap) / (page.cardWidth + page.gap))
        }

        Repeater {
            model: page.partsIn("content")
            delegate: Loader {
                required property var modelData
                anchors.fill: parent
                asynchronous: true
                source: modelData.qml
                visible: Instances.shown.indexOf(modelData.name) >= 0
            }
        }
    }

    Row {
        id: side
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom

        Repeater {
            model: page.partsIn("side")
            delegate: Loader {
                required property var modelData
                height: side.height
                asynchronous: true
                source: modelData.qml
                visible: Instances.shown.indexOf(modelData.name) >= 0
            }
        }
    }

    Repeater {
        model: page.partsIn("overlay")
        delegate: Loader {
            required property var modelData
            anchors.fill: page
            asynchronous: true
            source: modelData.qml
            visible: Instances.shown.indexOf(modelData.name) >= 0
        }
    }
}
