import QtQuick

// A panel's title, with its close button at the other end; under the title,
// where a panel has one, a muted subtitle.
Item {
    id: header
    property string title
    property real titleSize: 1.25 * Theme.rem
    property string subtitle
    // Whether the subtitle's line shows; a panel whose subtitle may be empty
    // sets it, so its header keeps its height.
    property bool subtitled: subtitle !== ""
    property var entry: ({})
    property var target: null

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(texts.implicitHeight, close.implicitHeight)

    // One line sits level with the button; two lines start at its top.
    Column {
        id: texts
        anchors.left: parent.left
        anchors.right: close.left
        anchors.rightMargin: 0.5 * Theme.rem
        anchors.verticalCenter: header.subtitled ? undefined : parent.verticalCenter

        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: header.title
            color: Theme.foreground
            font.pixelSize: header.titleSize
            font.weight: 600
            elide: Text.ElideRight
        }
        Text {
            textFormat: Text.PlainText
            visible: header.subtitled
            width: parent.width
            text: header.subtitle
            color: Theme.mutedForeground
            font.pixelSize: 0.875 * Theme.rem
            elide: Text.ElideRight
        }
    }
    PanelButton {
        id: close
        anchors.right: parent.right
        anchors.top: header.subtitled ? parent.top : undefined
        anchors.verticalCenter: header.subtitled ? undefined : parent.verticalCenter
        entry: header.entry
        target: header.target
    }
}
