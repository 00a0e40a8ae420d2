import QtQuick
import Korvel.Shell

// A button of the page's lists, lighter than the kit's: the instance list
// holds many of them. Disabled, it is drawn faded and takes no click.
Rectangle {
    id: button
    property string text
    signal clicked

    implicitWidth: label.implicitWidth + 2 * Theme.rem
    implicitHeight: 2.25 * Theme.rem
    radius: Theme.radius
    color: mouse.pressed ? Theme.buttonPressed : Theme.button
    border.width: activeFocus ? 1 : 0
    border.color: Theme.primary
    opacity: enabled ? 1 : 0.45
    activeFocusOnTab: true

    Keys.onSpacePressed: button.clicked()
    Keys.onReturnPressed: button.clicked()

    Text {
        textFormat: Text.PlainText
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - Theme.rem)
        text: button.text
        color: Theme.foreground
        font.pixelSize: 0.875 * Theme.rem
        elide: Text.ElideRight
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
