import QtQuick
import Korvel.Shell

// The main window. Only QtQuick here: the controls load with the views that
// use them, after the first frame.
Window {
    id: window
    objectName: "main-window"
    title: Shell.title
    // The start sets the size, the place and the minimum size (720 x 420,
    // less on a work area smaller than that).
    visible: true
    color: Theme.background

    // The controls of the Basic style draw with these.
    palette.window: Theme.background
    palette.base: Theme.surface
    palette.alternateBase: Theme.popover
    palette.placeholderText: Theme.mutedForeground
    palette.brightText: Theme.foreground
    palette.highlight: Theme.primary
    palette.highlightedText: Theme.foreground
    palette.light: Theme.border
    palette.midlight: Theme.muted
    palette.mid: Theme.buttonPressed
    palette.dark: Theme.buttonPressed
    palette.shadow: "#000000"
    palette.toolTipBase: Theme.popover
    palette.toolTipText: Theme.foreground
    // A disabled control is dimmed. Set per group: a colour set for every
    // group would override the disabled one, whichever line comes first.
    palette.active.windowText: Theme.foreground
    palette.inactive.windowText: Theme.foreground
    palette.disabled.windowText: Theme.disabledForeground
    palette.active.text: Theme.foreground
    palette.inactive.text: Theme.foreground
    palette.disabled.text: Theme.disabledForeground
    palette.active.button: Theme.button
    palette.inactive.button: Theme.button
    palette.disabled.button: Theme.buttonDisabled
    palette.active.buttonText: Theme.foreground
    palette.inactive.buttonText: Theme.foreground
    palette.disabled.buttonText: Theme.disabledForeground

    // A popup that closes hands the focus to the window itself, where no
    // key handler sees it: back to the root.
    onActiveFocusItemChanged: if (activeFocusItem === contentItem) root.forceActiveFocus()

    LauncherRoot {
        id: root
        anchors.fill: parent
    }
}
