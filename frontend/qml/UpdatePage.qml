import QtQuick
import Korvel.Shell

// The page that covers the window while the launcher checks for, downloads
// or applies an update of itself, or tells why it stopped. Only QtQuick
// here, as this page draws the first frame: the button comes with the
// states that offer it.
Rectangle {
    objectName: "update-page"
    color: Theme.background

    Column {
        id: column
        anchors.centerIn: parent
        width: UpdatePageController.columnWidth > 0 ? UpdatePageController.columnWidth
                                                    : implicitWidth
        spacing: UpdatePageController.gap * Theme.rem

        Repeater {
            model: UpdatePageController.lines
            delegate: MutedCaption {
                required property string modelData
                objectName: "update-line"
                anchors.horizontalCenter: parent.horizontalCenter
                width: UpdatePageController.columnWidth > 0
                       ? Math.min(implicitWidth, UpdatePageController.columnWidth)
                       : implicitWidth
                text: modelData
            }
        }

        Column {
            objectName: "update-progress"
            visible: UpdatePageController.hasProgress
            width: UpdatePageController.columnWidth
            spacing: 0.25 * Theme.rem

            Rectangle {
                id: track
                objectName: "update-progress-track"
                width: parent.width
                height: 6
                radius: 3
                color: Theme.progressTrack

                Rectangle {
                    objectName: "update-progress-fill"
                    width: track.width * UpdatePageController.fraction
                    height: parent.height
                    radius: 3
                    color: Theme.progressBar
                }
            }
            Text {
                textFormat: Text.PlainText
                objectName: "update-progress-text"
                anchors.horizontalCenter: parent.horizontalCenter
                text: UpdatePageController.progressText
                font.pixelSize: 0.75 * Theme.rem
                color: Qt.hsla(0, 0, 0.5333333, 1)
            }
        }

        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            active: UpdatePageController.proceedId !== ""
            visible: active
            source: "UpdateProceedButton.qml"
        }
    }
}
