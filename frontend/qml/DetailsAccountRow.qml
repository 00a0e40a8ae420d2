import QtQuick
import QtQuick.Controls.Basic
import Korvel.Shell

// One account offered for selection or as an override: its button
// ("Selected" and disabled on the chosen one), its name and its provider.
Item {
    id: row
    required property string elementId
    required property string label
    required property bool disabled
    required property string name
    required property string provider
    property var controller

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(choose.implicitHeight, texts.implicitHeight)

    Button {
        id: choose
        objectName: row.elementId
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        enabled: !row.disabled
        onClicked: row.controller.click(row.elementId)
    }
    Column {
        id: texts
        anchors.left: choose.right
        anchors.leftMargin: 0.5 * Theme.rem
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: row.name
            color: Theme.foreground
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: row.provider
            color: Theme.mutedForeground
            font.pixelSize: 0.75 * Theme.rem
            elide: Text.ElideRight
        }
    }
}
