import QtQuick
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

    // Named by its file, not its type: neither a part nor what it imports
    // (the dialogs, the layouts) loads before the first frame.
    component Part: Loader {
        id: part
        // The part's name, as `Instances.shown` lists it.
        required property string name
        required property string file
        required property QtObject controller

        active: page.partsMade
        visible: page.isShown(name)
        onActiveChanged: if (active) setSource(file, {controller: controller})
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
            // No highlight: the view would animate an invisible stand-in's size
            // for seconds, drawing a frame each step with nothing shown changing.
            highlightFollowsCurrentItem: false
            // Lines are made as they come into sight, not before the first frame.
            cacheBuffer: 0
            model: Instances.rows
            delegate: InstanceGroup {
                x: Theme.rem
                width: list.width - 2 * Theme.rem
            }
        }
        // The list's scroll bar, with the parts.
        Loader {
            active: page.partsMade
            onActiveChanged: if (active) setSource("ListScrollBar.qml", {view: list})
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
            file: "CreateLocalDialog.qml"
            controller: Instances.createDialog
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
            file: "InstanceDetails.qml"
            controller: Instances.details
        }
        Part {
            height: side.height
            name: "backends"
            file: "BackendsPanel.qml"
            controller: Instances.backends
        }
        Part {
            height: side.height
            name: "accounts"
            file: "AccountsPanel.qml"
            controller: Instances.accounts
        }
        Part {
            height: side.height
            name: "settings"
            file: "SettingsPanel.qml"
            controller: Instances.settings
        }
    }

    // The overlays, in this order, over the page.
    Part {
        anchors.fill: page
        name: "sign-in"
        file: "SignInPanel.qml"
        controller: Instances.signIn
    }
    Part {
        anchors.fill: page
        name: "advanced-accounts"
        file: "AdvancedAccountsPanel.qml"
        controller: Instances.advancedAccounts
    }
}
