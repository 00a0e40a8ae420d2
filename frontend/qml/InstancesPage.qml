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

    function isShown(name) {
        return Instances.shown.indexOf(name) >= 0;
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
            // Lines are made as they come into sight, not before the first frame.
            cacheBuffer: 0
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
            when: list.width > 0
            restoreMode: Binding.RestoreNone
            value: Math.floor((list.width - 2 * Theme.rem + page.gap) / (page.cardWidth + page.gap))
        }

        CreateLocalDialog {
            anchors.fill: parent
            controller: Instances.createDialog
            visible: page.isShown("create-local")
        }
    }

    // At most one side element at a time; each is built once, so what was
    // typed into it survives closing it.
    Row {
        id: side
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom

        InstanceDetails {
            height: side.height
            controller: Instances.details
            visible: page.isShown("details")
        }
        BackendsPanel {
            height: side.height
            controller: Instances.backends
            visible: page.isShown("backends")
        }
        AccountsPanel {
            height: side.height
            controller: Instances.accounts
            visible: page.isShown("accounts")
        }
        SettingsPanel {
            height: side.height
            controller: Instances.settings
            visible: page.isShown("settings")
        }
    }

    // The overlays, in this order, over the page.
    SignInPanel {
        anchors.fill: page
        controller: Instances.signIn
        visible: page.isShown("sign-in")
    }
    AdvancedAccountsPanel {
        anchors.fill: page
        controller: Instances.advancedAccounts
        visible: page.isShown("advanced-accounts")
    }
}
