import QtQuick
import QtQuick.Dialogs
import Korvel.Shell

// The details of one instance in the side column. Everything shown comes
// from the controller's view, every click goes back to it by element id.
SidePanelFrame {
    id: frame
    required property InstanceDetailsController controller
    readonly property var view: controller.view

    readonly property real small: 0.875 * Theme.rem
    readonly property real extraSmall: 0.75 * Theme.rem

    objectName: "instance-details"
    scrollId: "instance-details-scroll"

    PanelHeader {
        title: frame.view.title
        // The instance's id; kept as a line even while it has none.
        subtitle: frame.view.subtitle
        subtitled: true
        entry: frame.view.close
        target: frame.controller
    }

    TitledSection {
        title: frame.view.statusTitle

        Text {
            textFormat: Text.PlainText
            objectName: "instance-details-status"
            width: parent.width
            text: frame.view.statusLabel
            color: Theme.foreground
            wrapMode: Text.Wrap
        }
        Rectangle {
            objectName: "instance-details-failure"
            visible: frame.view.failed
            width: parent.width
            implicitHeight: failure.implicitHeight + Theme.rem
            radius: Theme.radius
            color: Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, Theme.red.a * 0.12)
            border.width: 1
            border.color: Theme.red

            Column {
                id: failure
                x: 0.5 * Theme.rem
                y: 0.5 * Theme.rem
                width: parent.width - Theme.rem
                spacing: 0.25 * Theme.rem
                Text {
                    textFormat: Text.PlainText
                    text: frame.view.failureHeading
                    color: Theme.foreground
                    font.weight: 600
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: frame.view.failureMessage
                    color: Theme.foreground
                    font.pixelSize: frame.small
                    wrapMode: Text.Wrap
                }
            }
        }
        TaskProgressList {
            progress: frame.controller.progress
            idPrefix: "details-progress-"
        }
    }

    TitledSection {
        visible: frame.controller.optionalMods.count > 0
        title: frame.view.optionalModsTitle

        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: frame.view.optionalModsHint
            color: Theme.mutedForeground
            font.pixelSize: frame.extraSmall
            wrapMode: Text.Wrap
        }
        Repeater {
            model: frame.controller.optionalMods
            // It shows what the card says: a click asks for the change and
            // the next card shows it.
            delegate: PlainCheckBox {
                required property string elementId
                required property string label
                required property bool isChecked
                required property bool isDisabled
                objectName: elementId
                text: label
                checkable: false
                checkState: isChecked ? Qt.Checked : Qt.Unchecked
                enabled: !isDisabled
                onClicked: frame.controller.click(elementId)
            }
        }
    }

    TitledSection {
        title: frame.view.accountTitle

        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: frame.view.accountHint
            color: Theme.mutedForeground
            font.pixelSize: frame.small
            wrapMode: Text.Wrap
        }
        Repeater {
            model: frame.controller.selectAccounts
            delegate: DetailsAccountRow {
                controller: frame.controller
            }
        }
        PanelButton {
            entry: frame.view.addAccount
            target: frame.controller
        }
    }

    TitledSection {
        visible: frame.controller.overrideAccounts.count > 0
        title: frame.view.overrideTitle

        Repeater {
            model: frame.controller.overrideAccounts
            delegate: DetailsAccountRow {
                controller: frame.controller
            }
        }
    }

    TitledSection {
        title: frame.view.runtimeTitle

        RuntimeSection {
            controller: frame.controller
            runtime: frame.view.runtime
        }
    }

    TitledSection {
        title: frame.view.actionsTitle

        Row {
            spacing: 0.5 * Theme.rem
            PanelButton { entry: frame.view.play; target: frame.controller }
            PanelButton { entry: frame.view.kill; target: frame.controller }
        }
        Row {
            spacing: 0.5 * Theme.rem
            PanelButton { entry: frame.view.resync; target: frame.controller }
            PanelButton { entry: frame.view.hardResync; target: frame.controller }
        }
        PanelButton {
            entry: frame.view.deleteOrRemove
            target: frame.controller
        }
        Text {
            textFormat: Text.PlainText
            objectName: "instance-details-delete-hint"
            visible: text !== ""
            width: parent.width
            text: frame.view.deleteHint
            color: Theme.red
            font.pixelSize: frame.small
            wrapMode: Text.Wrap
        }
        Text {
            textFormat: Text.PlainText
            visible: text !== ""
            width: parent.width
            text: frame.view.accountNote
            color: Theme.yellow
            font.pixelSize: frame.small
            wrapMode: Text.Wrap
        }
        PanelButton {
            entry: frame.view.update
            target: frame.controller
        }
    }

    TitledSection {
        title: frame.view.logsTitle

        PanelButton { entry: frame.view.openFolder; target: frame.controller }
        PanelButton { entry: frame.view.openLogs; target: frame.controller }
    }

    // Browse's system dialog: one existing file.
    FileDialog {
        id: fileDialog
        objectName: "java-file-dialog"
        fileMode: FileDialog.OpenFile
        onAccepted: frame.controller.filePrompt.answer(selectedFiles)
        onRejected: frame.controller.filePrompt.cancel()
    }
    Connections {
        target: frame.controller.filePrompt
        function onRequested(files, directories, multiple) {
            fileDialog.fileMode = multiple ? FileDialog.OpenFiles : FileDialog.OpenFile
            fileDialog.open()
        }
    }
}
