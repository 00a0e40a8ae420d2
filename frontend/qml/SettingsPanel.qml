import QtQuick
import QtQuick.Layouts
import Korvel.Shell

// The launcher settings side panel: the display options and the language
// (saved by the backend, shown as it publishes them), the data directory,
// deleting all data on a second click, and the product's version.
SidePanelFrame {
    id: panel
    required property SettingsPanelController controller
    readonly property var view: controller.view

    // A title and description on the left, the control on the right.
    component SettingRow: RowLayout {
        id: settingRow
        property var row: ({})
        // Names the description: "<name>-description".
        property string name
        default property alias control: controlBox.data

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
                text: settingRow.row.title || ""
                color: Theme.foreground
                font.weight: 600
                wrapMode: Text.Wrap
            }
            Text {
                textFormat: Text.PlainText
                objectName: settingRow.name + "-description"
                Layout.fillWidth: true
                text: settingRow.row.description || ""
                color: Theme[settingRow.row.descriptionColor || "mutedForeground"]
                font.pixelSize: 0.75 * Theme.rem
                wrapMode: Text.Wrap
            }
        }
        Row {
            id: controlBox
            spacing: 0.5 * Theme.rem
        }
    }

    objectName: "settings-panel"
    scrollId: "settings-panel-scroll"

    PanelHeader {
        title: panel.view.title
        entry: panel.view.close
        target: panel.controller
    }

    Column {
        width: parent.width
        spacing: 0.5 * Theme.rem

        SettingRow {
            name: "hide-after-launch"
            row: panel.view.hideAfterLaunch
            PanelButton {
                entry: panel.view.toggleHideAfterLaunch
                target: panel.controller
            }
        }
        SettingRow {
            name: "hide-usernames"
            row: panel.view.hideUsernames
            PanelButton {
                entry: panel.view.toggleHideUsernames
                target: panel.controller
            }
        }
        SettingRow {
            name: "language"
            row: panel.view.language
            PanelButton {
                entry: panel.view.languageEn
                target: panel.controller
            }
            PanelButton {
                entry: panel.view.languageRu
                target: panel.controller
            }
        }
        PanelButton {
            entry: panel.view.openDirectory
            target: panel.controller
        }
        SettingRow {
            name: "delete-all"
            row: panel.view.deleteAll
            PanelButton {
                destructive: true
                entry: panel.view.deleteAllButton
                target: panel.controller
            }
        }
    }

    Text {
        textFormat: Text.PlainText
        objectName: "settings-footer"
        width: parent.width
        text: panel.view.footer
        color: Theme.mutedForeground
        font.pixelSize: 0.75 * Theme.rem
    }
}
