import QtQuick

// One of the runtime section's inputs, with the buttons that act on what is
// typed in a row under it.
Column {
    id: block
    // The input's element id.
    property alias inputName: field.objectName
    property var input: ({})
    // The buttons' entries, as the controller shows them.
    property var buttons: []
    property var controller

    width: parent ? parent.width : implicitWidth
    spacing: 0.5 * Theme.rem

    DetailsInput {
        id: field
        input: block.input || ({})
        controller: block.controller
    }
    Row {
        spacing: 0.5 * Theme.rem
        Repeater {
            // By count, so that a new view rebinds the buttons instead of
            // building them again.
            model: block.buttons.length
            delegate: PanelButton {
                required property int index
                entry: block.buttons[index] || ({})
                target: block.controller
            }
        }
    }
}
