import QtQuick
import QtQuick.Controls.Basic
import Korvel.Shell

// One instance: its names, its account, its status or the progress of its
// running operation, launch after install, and the two buttons.
Rectangle {
    id: card
    required property string key
    required property string name
    required property string secondaryName
    required property string detailLine
    required property bool accountRow
    required property string accountText
    required property string providerLabel
    required property string borderColor
    required property bool progressShown
    required property var progress
    required property string pillLabel
    required property string pillColor
    required property real pillAlpha
    required property bool laiShown
    required property string laiId
    required property string laiLabel
    required property bool laiChecked
    required property string primaryId
    required property string primaryLabel
    required property bool primaryDisabled
    required property string settingsId
    required property string settingsLabel

    readonly property real pad: 0.75 * Theme.rem
    readonly property real small: 0.75 * Theme.rem

    objectName: "instance-card-" + key
    width: 20 * Theme.rem
    height: Math.max(10 * Theme.rem, column.implicitHeight + 2 * pad)
    color: "transparent"
    radius: Theme.radiusLarge
    border.width: 1
    border.color: Theme[card.borderColor]

    Column {
        id: column
        x: card.pad
        y: card.pad
        width: card.width - 2 * card.pad
        spacing: 0.75 * Theme.rem

        Column {
            width: parent.width

            Text {
                width: parent.width
                text: card.name
                color: Theme.foreground
                font.weight: 600
                elide: Text.ElideRight
            }
            Text {
                visible: card.secondaryName !== ""
                width: parent.width
                text: card.secondaryName
                color: Theme.mutedForeground
                font.pixelSize: card.small
                elide: Text.ElideRight
            }
            Text {
                visible: card.detailLine !== ""
                width: parent.width
                text: card.detailLine
                color: Theme.mutedForeground
                font.pixelSize: card.small
                elide: Text.ElideRight
            }
        }

        Row {
            visible: card.accountRow
            width: parent.width
            spacing: 0.25 * Theme.rem

            Text {
                id: account
                width: Math.min(implicitWidth, parent.width - provider.implicitWidth - parent.spacing)
                text: card.accountText
                color: Theme.foreground
                font.pixelSize: card.small
                elide: Text.ElideRight
            }
            Text {
                id: provider
                width: Math.min(implicitWidth, parent.width - account.width - parent.spacing)
                text: card.providerLabel
                color: Theme.mutedForeground
                font.pixelSize: card.small
                elide: Text.ElideRight
            }
        }

        // The progress of the running operation, else the status.
        Column {
            objectName: "progress-" + card.key
            visible: card.progressShown
            width: parent.width
            spacing: 0.25 * Theme.rem

            Repeater {
                model: card.progress
                delegate: Item {
                    required property string key
                    required property string text
                    required property real fraction

                    objectName: "task-progress-" + key
                    width: parent.width
                    height: Math.max(1.25 * Theme.rem, label.implicitHeight)

                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.radius
                        color: Theme.progressTrack
                    }
                    Rectangle {
                        objectName: "task-progress-bar"
                        width: parent.width * Math.max(0, Math.min(1, parent.fraction))
                        height: parent.height
                        radius: Theme.radius
                        color: Theme.progressBar
                    }
                    Text {
                        id: label
                        anchors.verticalCenter: parent.verticalCenter
                        x: 0.5 * Theme.rem
                        width: parent.width - Theme.rem
                        text: parent.text
                        color: Theme.foreground
                        font.pixelSize: card.small
                        elide: Text.ElideRight
                    }
                }
            }
        }
        Rectangle {
            objectName: "status-" + card.key
            visible: !card.progressShown
            width: parent.width
            height: Math.max(2 * Theme.rem, pill.implicitHeight + 0.5 * Theme.rem)
            radius: Theme.radius
            color: {
                const c = Theme[card.pillColor];
                return Qt.rgba(c.r, c.g, c.b, c.a * card.pillAlpha);
            }

            Text {
                id: pill
                anchors.centerIn: parent
                width: parent.width - Theme.rem
                text: card.pillLabel
                color: Theme.foreground
                font.pixelSize: card.small
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }

        // Always there, so that cards keep an even height.
        Item {
            width: parent.width
            height: 20

            CheckBox {
                objectName: card.laiId
                visible: card.laiShown
                anchors.verticalCenter: parent.verticalCenter
                height: parent.height
                padding: 0
                // Shows what the backend said; a click asks for the other.
                checkable: false
                checked: card.laiChecked
                text: card.laiLabel
                font.pixelSize: card.small
                onClicked: Instances.click(objectName)
            }
        }

        Row {
            width: parent.width
            spacing: 0.5 * Theme.rem

            Button {
                objectName: card.primaryId
                width: (parent.width - parent.spacing) / 2
                text: card.primaryLabel
                enabled: !card.primaryDisabled
                onClicked: Instances.click(objectName)
            }
            Button {
                objectName: card.settingsId
                width: (parent.width - parent.spacing) / 2
                text: card.settingsLabel
                onClicked: Instances.click(objectName)
            }
        }
    }
}
