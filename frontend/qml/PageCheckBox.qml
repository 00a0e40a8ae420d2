import QtQuick
import Korvel.Shell

// A check box that shows the value it is given; a click asks for the other
// one and leaves the box as it is until the new value comes.
Item {
    id: box
    property string text
    property bool checked
    property real fontSize: 0.75 * Theme.rem
    signal clicked

    implicitWidth: mark.width + 0.5 * Theme.rem + label.implicitWidth
    implicitHeight: Math.max(mark.height, label.implicitHeight)
    activeFocusOnTab: true

    Keys.onSpacePressed: box.clicked()

    Rectangle {
        id: mark
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
        radius: 3
        color: box.checked ? Theme.primary : "transparent"
        border.width: 1
        border.color: box.checked || box.activeFocus ? Theme.primary : Theme.mutedForeground

        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            visible: box.checked
            text: "\u2713"
            color: Theme.foreground
            font.pixelSize: 11
        }
    }
    Text {
        textFormat: Text.PlainText
        id: label
        anchors.left: mark.right
        anchors.leftMargin: 0.5 * Theme.rem
        anchors.verticalCenter: parent.verticalCenter
        text: box.text
        color: Theme.foreground
        font.pixelSize: box.fontSize
    }
    MouseArea {
        anchors.fill: parent
        onClicked: box.clicked()
    }
}
