import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Korvel.Shell

// The backends side panel: a manifest URL typed in and added, and every
// backend reported, with its state, its origin and, for the configured
// ones, a remove button. Built once; the page shows it with `visible`.
SidePanelFrame {
    id: panel
    required property BackendsPanelController controller
    readonly property var view: controller.view

    objectName: "backends-panel"
    scrollId: "backends-panel-scroll"

    PanelHeader {
        title: panel.view.title
        entry: panel.view.close
        target: panel.controller
    }

    TitledSection {
        title: panel.view.addTitle

        TextField {
            objectName: "manifest-url-input"
            width: parent.width
            placeholderText: panel.view.manifestUrlPlaceholder
            text: panel.controller.manifestUrl
            // Shown as typed, with no ligatures or contextual alternates.
            font.preferShaping: false
            selectByMouse: true
            onTextEdited: panel.controller.manifestUrl = text
            onAccepted: Instances.enter("manifest_url")
        }
        PanelButton {
            entry: panel.view.add
            target: panel.controller
        }
        Text {
            textFormat: Text.PlainText
            objectName: "manifest-url-error"
            width: parent.width
            visible: panel.view.hasUrlError
            text: panel.view.urlError
            color: Theme.red
            font.pixelSize: 0.875 * Theme.rem
            wrapMode: Text.Wrap
        }
    }

    TitledSection {
        title: panel.view.listTitle

        Text {
            textFormat: Text.PlainText
            objectName: "backends-empty"
            width: parent.width
            visible: panel.controller.rows.count === 0
            text: panel.view.emptyText
            color: Theme.mutedForeground
            font.pixelSize: 0.875 * Theme.rem
            wrapMode: Text.Wrap
        }
        Repeater {
            model: panel.controller.rows
            delegate: Rectangle {
                id: row
                required property string label
                required property string urlText
                required property string stateText
                required property string stateColor
                required property string borderColor
                required property string origin
                required property string removeId
                required property string removeLabel
                required property bool removeDisabled

                width: parent ? parent.width : 0
                height: body.implicitHeight + 1.5 * Theme.rem
                radius: Theme.radius
                color: "transparent"
                border.width: 1
                border.color: Theme[row.borderColor]

                Column {
                    id: body
                    x: 0.75 * Theme.rem
                    y: 0.75 * Theme.rem
                    width: row.width - 1.5 * Theme.rem
                    spacing: 0.5 * Theme.rem

                    RowLayout {
                        width: parent.width
                        spacing: 0.5 * Theme.rem

                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            Layout.minimumWidth: 0
                            Layout.preferredWidth: 0
                            Layout.alignment: Qt.AlignTop
                            text: row.label
                            color: Theme.foreground
                            font.weight: 600
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        PanelButton {
                            Layout.alignment: Qt.AlignTop
                            entry: ({id: row.removeId, label: row.removeLabel,
                                     disabled: row.removeDisabled})
                            target: panel.controller
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: row.urlText
                        color: Theme.mutedForeground
                        font.pixelSize: 0.75 * Theme.rem
                        font.preferShaping: false
                        // At a slash or dot where it can, inside a word only
                        // when a part is wider than the row.
                        wrapMode: Text.Wrap
                    }
                    Column {
                        width: parent.width
                        spacing: 0.5 * Theme.rem

                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: row.stateText
                            color: Theme[row.stateColor]
                            font.pixelSize: 0.875 * Theme.rem
                            wrapMode: Text.Wrap
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: row.origin
                            color: Theme.mutedForeground
                            font.pixelSize: 0.75 * Theme.rem
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                }
            }
        }
    }
}
