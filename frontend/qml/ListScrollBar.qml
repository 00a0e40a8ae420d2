import QtQuick
import QtQuick.Controls.Basic

// The kit's vertical scroll bar, put on a list from outside: the list's own
// file then needs no kit, and can show before the kit has loaded.
ScrollBar {
    required property Flickable view
    Component.onCompleted: {
        parent = view;
        view.ScrollBar.vertical = this;
    }
}
