import QtQuick
import QtQuick.Controls.Basic
import Korvel.Shell

// The create-local-instance dialog over the card list: a dimmed overlay
// that takes every pointer event, with the dialog's card in its middle.
// What it shows and what a click does come from the controller.
PanelOverlay {
    id: dialog
    required property CreateLocalController controller

    objectName: "create-local-dialog"
    cardName: "create-local-card"
    scrollName: "create-local-scroll"
    visible: controller.open

    component SmallText: Text {
        textFormat: Text.PlainText
        width: parent ? parent.width : implicitWidth
        font.pixelSize: 0.875 * Theme.rem
        color: Theme.foreground
        wrapMode: Text.Wrap
    }
    component DangerText: SmallText {
        color: Theme.danger
    }
    // A version list, searched and confirmed through the controller.
    component DialogVersionSelect: VersionSelect {
        required property CreateLocalController controller
        placeholder: controller.selectPlaceholder
        searchPlaceholder: controller.searchPlaceholder
        onSearched: text => controller.searchVersions(selectId, text)
        onConfirmed: value => controller.confirmVersion(selectId, value)
    }
    // The loading placeholder of a version list.
    component LoadingBar: Rectangle {
        id: bar
        width: parent ? parent.width : 0
        height: 2 * Theme.rem
        radius: 0.375 * Theme.rem
        color: Theme.muted
        SequentialAnimation on opacity {
            running: bar.visible
            loops: Animation.Infinite
            NumberAnimation { from: 1; to: 0.5; duration: 800 }
            NumberAnimation { from: 0.5; to: 1; duration: 800 }
        }
    }

    header: Text {
        objectName: "create-local-title"
        textFormat: Text.PlainText
        width: parent ? parent.width : 0
        text: dialog.controller.title
        color: Theme.foreground
        font.pixelSize: 1.125 * Theme.rem
        font.weight: 600
        wrapMode: Text.Wrap
    }

    Column {
        width: parent.width
        spacing: 0.25 * Theme.rem

        SmallText { text: dialog.controller.nameLabel }
        TextField {
            objectName: "create-local-name"
            width: parent.width
            text: dialog.controller.name
            placeholderText: dialog.controller.namePlaceholder
            onTextEdited: dialog.controller.setInstanceName(text)
            // Enter creates, as the enabled "Create" would.
            onAccepted: Instances.enter("instance_name")
        }
        SmallText {
            objectName: "create-local-folder-name"
            visible: dialog.controller.folderLine !== ""
            text: dialog.controller.folderLine
            color: Theme.mutedForeground
            // The folder's name as it is on disk.
            font.preferShaping: false
        }
    }

    Column {
        width: parent.width
        spacing: 0.25 * Theme.rem

        SmallText { text: dialog.controller.gameVersionLabel }
        Column {
            width: parent.width
            spacing: 0.5 * Theme.rem
            visible: dialog.controller.gameVersionArea === "error"

            DangerText {
                objectName: "create-local-versions-error"
                text: dialog.controller.gameVersionsError
            }
            Button {
                objectName: "reload-local-create-versions"
                text: dialog.controller.reloadLabel
                onClicked: dialog.controller.click(objectName)
            }
        }
        LoadingBar {
            objectName: "create-local-versions-loading"
            visible: dialog.controller.gameVersionArea === "loading"
        }
        Column {
            width: parent.width
            spacing: 0.5 * Theme.rem
            visible: dialog.controller.gameVersionArea === "select"

            DialogVersionSelect {
                controller: dialog.controller
                selectId: "create-local-game-version"
                value: dialog.controller.gameVersion
                options: dialog.controller.gameVersions
            }
            PlainCheckBox {
                objectName: "show-local-create-snapshots"
                text: dialog.controller.snapshotsLabel
                checked: dialog.controller.showSnapshots
                onToggled: {
                    dialog.controller.click(objectName);
                    // The toggle broke the binding; the controller decides.
                    checked = Qt.binding(() => dialog.controller.showSnapshots);
                }
            }
        }
    }

    Column {
        width: parent.width
        spacing: 0.25 * Theme.rem

        SmallText { text: dialog.controller.loaderLabel }
        Flow {
            width: parent.width
            spacing: 0.5 * Theme.rem

            Repeater {
                model: dialog.controller.loaders
                delegate: Button {
                    required property string key
                    required property string buttonLabel
                    required property bool buttonDisabled
                    objectName: key
                    // As wide as its label, so the four share one row.
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    text: buttonLabel
                    enabled: !buttonDisabled
                    onClicked: dialog.controller.click(key)
                }
            }
        }
    }

    Column {
        width: parent.width
        spacing: 0.25 * Theme.rem
        visible: dialog.controller.loaderVersionSection

        SmallText { text: dialog.controller.loaderVersionLabel }
        DangerText {
            objectName: "create-local-loader-versions-error"
            visible: dialog.controller.loaderVersionArea === "error"
            text: dialog.controller.loaderVersionsError
        }
        LoadingBar {
            objectName: "create-local-loader-versions-loading"
            visible: dialog.controller.loaderVersionArea === "loading"
        }
        DialogVersionSelect {
            visible: dialog.controller.loaderVersionArea === "select"
            controller: dialog.controller
            selectId: "create-local-loader-version"
            value: dialog.controller.loaderVersion
            options: dialog.controller.loaderVersions
        }
    }

    footer: [
        Item {
            width: parent ? parent.width : 0
            height: buttons.height

            Row {
                id: buttons
                anchors.right: parent.right
                spacing: 0.5 * Theme.rem

                Button {
                    objectName: "cancel-create-local"
                    text: dialog.controller.cancelLabel
                    onClicked: dialog.controller.click(objectName)
                }
                Button {
                    objectName: "submit-create-local"
                    text: dialog.controller.submitLabel
                    enabled: !dialog.controller.submitDisabled
                    onClicked: dialog.controller.click(objectName)
                }
            }
        },
        DangerText {
            objectName: "create-local-message"
            visible: dialog.controller.message !== ""
            text: dialog.controller.message
        }
    ]
}
