import QtQuick

// A text the user can select and copy; give it an objectName as its id.
TextEdit {
    readOnly: true
    selectByMouse: true
    color: Theme.foreground
    selectionColor: Theme.primary
    selectedTextColor: Theme.foreground
    wrapMode: TextEdit.Wrap
}
