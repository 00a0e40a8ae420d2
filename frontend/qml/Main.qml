import QtQuick
import Korvel.Shell

// The main window. Only QtQuick here: the controls load with the views that
// use them, after the first frame.
Window {
    id: window
    objectName: "main-window"
    title: Shell.title
    minimumWidth: 720
    minimumHeight: 420
    visible: true
    color: Theme.background

    // The controls of the Basic style draw with these.
    palette.window: Theme.background
    palette.windowText: Theme.foreground
    palette.base: Theme.surface
    palette.alternateBase: Theme.popover
    palette.text: Theme.foreground
    palette.placeholderText: Theme.mutedForeground
    palette.button: Theme.button
    palette.buttonText: Theme.foreground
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

    LauncherRoot {
        anchors.fill: parent
    }
}
