import QtQuick
import Korvel.Shell

// The progress rows of a running operation, one per unfinished stage: a
// bar filled by the stage's fraction with its label and counts over it, on
// one line, cut at the row's edge. Give it `snapshot` (a wrapped task
// snapshot, see task_progress_model.hpp) or a `progress` model fed from
// C++; a new snapshot changes the rows in place.
Column {
    id: list

    property var snapshot
    property TaskProgressModel progress: TaskProgressModel {
        snapshot: list.snapshot
    }
    // The rows are named by this and the stage's id.
    property string idPrefix: "task-progress-"

    width: parent ? parent.width : implicitWidth
    spacing: 0.25 * Theme.rem

    Repeater {
        model: list.progress
        delegate: Item {
            id: row
            required property string key
            required property string text
            required property real fraction

            readonly property real padding: 0.5 * Theme.rem

            objectName: list.idPrefix + key
            width: list.width
            height: Math.max(22, label.implicitHeight)
            clip: true

            Rectangle {
                objectName: "task-progress-fill"
                width: row.width * row.fraction
                height: row.height
                radius: Theme.radius
                color: Theme.progressTrack
            }
            Rectangle {
                anchors.fill: parent
                radius: Theme.radius
                color: "transparent"
                border.width: 1
                border.color: Theme.progressTrack
            }
            Text {
                textFormat: Text.PlainText
                id: label
                objectName: "task-progress-text"
                anchors.verticalCenter: parent.verticalCenter
                // Centred while it fits; a longer text starts at the padding
                // and is cut at the row's right edge.
                x: implicitWidth <= row.width - 2 * row.padding ? (row.width - implicitWidth) / 2
                                                                : row.padding
                text: row.text
                color: Theme.foreground
                font.pixelSize: 0.75 * Theme.rem
                wrapMode: Text.NoWrap
                maximumLineCount: 1
            }
        }
    }
}
