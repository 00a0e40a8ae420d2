import QtQuick
import QtQuick.Controls.Basic

// A button of the page's panels, drawn from what its controller shows: the
// element id as objectName, the label, the disabled state. A click goes
// back to the controller by id.
Button {
    id: button
    // {id, label, disabled[, shown]} as the controller shows it.
    property var entry: ({})
    // The controller, which runs the click.
    property var target: null
    // The kit's destructive look.
    property bool destructive: false

    objectName: button.entry.id || ""
    text: button.entry.label || ""
    enabled: button.entry.id !== undefined && !button.entry.disabled
    // Views that say whether a button shows (the details) hide it this way.
    visible: button.entry.shown !== false
    // Enabled groups only: a disabled button keeps the window's dimmed look.
    palette.active.button: destructive ? "#991b1b" : Theme.button
    palette.inactive.button: destructive ? "#991b1b" : Theme.button
    onClicked: if (button.target) button.target.click(button.entry.id)
}
