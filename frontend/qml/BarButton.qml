import QtQuick

// A button of the action bar, looking and answering as the kit's Basic
// button does (its label is its `contentItem` too), made of plain items:
// the bar is in the window's first frame, and the kit's modules load only
// after it.
Rectangle {
    id: button
    property string text
    readonly property alias contentItem: label
    readonly property bool down: mouse.pressed || spaceDown
    property bool spaceDown: false
    // As the kit's: the focus frame shows only for focus that came by the
    // keyboard; a click takes the focus without one.
    property bool focusByClick: false
    signal clicked

    implicitWidth: Math.max(100, label.implicitWidth + 16)
    implicitHeight: Math.max(40, label.implicitHeight + 12)
    color: down ? Qt.tint(palette.button, Qt.rgba(palette.mid.r, palette.mid.g, palette.mid.b, 0.5))
                : palette.button
    border.width: activeFocus && !focusByClick ? 2 : 0
    border.color: palette.highlight
    activeFocusOnTab: true
    onActiveFocusChanged: if (!activeFocus) focusByClick = false

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.clicked()

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Space && !event.isAutoRepeat) {
            button.spaceDown = true;
            event.accepted = true;
        }
    }
    Keys.onReleased: event => {
        if (event.key === Qt.Key_Space && !event.isAutoRepeat && button.spaceDown) {
            button.spaceDown = false;
            event.accepted = true;
            button.clicked();
        }
    }

    Text {
        id: label
        textFormat: Text.PlainText
        x: (parent.width - width) / 2
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, parent.width - 16)
        text: button.text
        color: button.palette.buttonText
        elide: Text.ElideRight
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        onPressed: {
            if (!button.activeFocus) button.focusByClick = true;
            button.forceActiveFocus(Qt.MouseFocusReason);
        }
        onClicked: button.clicked()
    }
}
