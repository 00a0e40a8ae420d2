import QtQuick
import QtQuick.Controls.Basic
import Korvel.Shell

// The instances page: the card groups in one scrolling list with the
// create dialog over it, the side element beside it, the overlays above
// both. Each part (panel, dialog, overlay) is built once, after the page's
// first frame, and shown while the page says so, so what was typed into it
// stays.
Item {
    id: page
    objectName: "instances-page"

    readonly property real cardWidth: 20 * Theme.rem
    readonly property real gap: 0.75 * Theme.rem

    function isShown(name) {
        return Instances.shown.indexOf(name) >= 0;
    }

    // The parts are built once, right after the page's first frame, and
    // kept: what is typed into them stays. The first frame carries only the
    // card list.
    property bool partsMade: false

    Connections {
        target: page.Window.window
        enabled: !page.partsMade
        function onFrameSwapped() {
            // After the frame has gone out, not inside its signal.
            Qt.callLater(() => page.partsMade = true);
        }
    }

    component Part: Loader {
        id: part
        // The part's name, as `Instances.shown` lists it.
        required property string name

        active: page.partsMade
        visible: page.isShown(name)
        // Escape from inside the part; the page decides what it closes.
        Keys.onEscapePressed: event => event.accepted = Instances.escape(part.name)
        // A closed part gives the focus back, so that no key reaches it.
        onVisibleChanged: if (!visible && activeFocus) page.forceActiveFocus()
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

        Part {
            anchors.fill: parent
            name: "create-local"
            sourceComponent: CreateLocalDialog {
                controller: Instances.createDialog
            }
        }
    }

    // At most one side element at a time; each is built once, so what was
    // typed into it survives closing it.
    Row {
        id: side
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom

        Part {
            height: side.height
            name: "details"
            sourceComponent: InstanceDetails {
                controller: Instances.details
            }
        }
        Part {
            height: side.height
            name: "backends"
            sourceComponent: BackendsPanel {
                controller: Instances.backends
            }
        }
        Part {
            height: side.height
            name: "accounts"
            sourceComponent: AccountsPanel {
                controller: Instances.accounts
            }
        }
        Part {
            height: side.height
            name: "settings"
            sourceComponent: SettingsPanel {
                controller: Instances.settings
            }
        }
    }

    // The overlays, in this order, over the page.
    Part {
        anchors.fill: page
        name: "sign-in"
        sourceComponent: SignInPanel {
            controller: Instances.signIn
        }
    }
    Part {
        anchors.fill: page
        name: "advanced-accounts"
        sourceComponent: AdvancedAccountsPanel {
            controller: Instances.advancedAccounts
        }
    }
}
