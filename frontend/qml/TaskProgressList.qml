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
        // Drawn by one item: a row's text changes at every snapshot.
        delegate: TaskProgressBar {
            required property string key
            required text
            required fraction

            objectName: list.idPrefix + key
            width: list.width
            trackColor: Theme.progressTrack
            textColor: Theme.foreground
            radius: Theme.radius
            Accessible.role: Accessible.ProgressBar
            Accessible.name: text
        }
    }
}
