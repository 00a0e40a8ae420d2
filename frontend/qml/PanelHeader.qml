import QtQuick

// A panel's title, with its close button at the other end.
Item {
    id: header
    property string title
    property real titleSize: 1.25 * Theme.rem
    property var entry: ({})
    property var target: null

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(label.implicitHeight, close.implicitHeight)

    Text {
        textFormat: Text.PlainText
        id: label
        anchors.left: parent.left
        anchors.right: close.left
        anchors.rightMargin: 0.5 * Theme.rem
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
        color: Theme.foreground
        font.pixelSize: header.titleSize
        font.weight: 600
        elide: Text.ElideRight
    }
    PanelButton {
        id: close
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        entry: header.entry
        target: header.target
    }
}
