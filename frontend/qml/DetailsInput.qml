import QtQuick
import QtQuick.Controls.Basic

// One of the page's text inputs: what is typed goes back to the page at
// once, and a text the page writes replaces what is shown.
TextField {
    property var input: ({})
    property var controller

    width: parent ? parent.width : implicitWidth
    placeholderText: input.placeholder || ""
    text: input.text || ""
    // Paths, options and numbers shown as typed, with no ligatures or
    // contextual alternates.
    font.preferShaping: false
    onTextEdited: controller.editInput(objectName, text)
    // A long text the page writes (a found Java path) shows from its start;
    // the field would otherwise scroll to the cursor at its end.
    onTextChanged: if (!activeFocus) cursorPosition = 0
}
