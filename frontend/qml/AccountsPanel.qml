import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Korvel.Shell

// The accounts side panel: the saved accounts with their remove buttons,
// then the ways to add one. Built once; the page shows it with `visible`,
// so what is typed stays.
SidePanelFrame {
    id: panel
    required property AccountsPanelController controller
    readonly property var view: controller.view

    objectName: "accounts-panel"
    scrollId: "accounts-panel-scroll"

    PanelHeader {
        title: panel.view.title
        entry: panel.view.close
        target: panel.controller
    }

    TitledSection {
        title: panel.view.accountsTitle

        Column {
            width: parent.width
            spacing: panel.controller.accounts.count === 0 ? 0.25 * Theme.rem : 0.5 * Theme.rem

            Text {
                textFormat: Text.PlainText
                objectName: "accounts-empty"
                width: parent.width
                visible: panel.controller.accounts.count === 0
                text: panel.view.emptyText
                color: Theme.mutedForeground
                font.pixelSize: 0.875 * Theme.rem
                wrapMode: Text.Wrap
            }
            Repeater {
                model: panel.controller.accounts
                delegate: RowLayout {
                    id: row
                    required property string name
                    required property string provider
                    required property string removeId
                    required property string removeLabel

                    width: parent ? parent.width : 0
                    spacing: 0.5 * Theme.rem

                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 0
                        Layout.preferredWidth: 0
                        spacing: 0

                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: row.name
                            color: Theme.foreground
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: row.provider
                            color: Theme.mutedForeground
                            font.pixelSize: 0.75 * Theme.rem
                            elide: Text.ElideRight
                        }
                    }
                    PanelButton {
                        entry: ({id: row.removeId, label: row.removeLabel})
                        target: panel.controller
                    }
                }
            }
        }
    }

    TitledSection {
        title: panel.view.addTitle

        Column {
            width: parent.width
            spacing: 0.75 * Theme.rem

            PanelButton {
                entry: panel.view.addMicrosoft
                target: panel.controller
            }
            RowLayout {
                width: parent.width
                spacing: 0.5 * Theme.rem

                TextField {
                    objectName: "offline-nickname-input"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    placeholderText: panel.view.offlineNicknamePlaceholder
                    text: panel.controller.offlineNickname
                    selectByMouse: true
                    onTextEdited: panel.controller.offlineNickname = text
                    onAccepted: Instances.enter("offline_nickname")
                }
                PanelButton {
                    entry: panel.view.addOffline
                    target: panel.controller
                }
            }
            PanelButton {
                entry: panel.view.advanced
                target: panel.controller
            }
        }
    }
}
