import QtQuick
import QtQuick.Controls.Basic
import Korvel.Shell

// One toast: its title and colour by severity, its message as it came, and
// the button that removes it.
Item {
    id: toast
    required property string key
    required property int severity
    required property string title
    required property string message
    required property string border
    required property string dismissId
    required property string dismissLabel

    readonly property real padding: 0.75 * Theme.rem

    objectName: "notification-" + key
    implicitHeight: card.height

    BorderImage {
        objectName: "toast-shadow"
        anchors.fill: card
        anchors.margins: -24
        border.left: 56
        border.top: 56
        border.right: 56
        border.bottom: 56
        source: "image://shell/shadow-lg"
    }

    Rectangle {
        id: card
        width: parent.width
        height: content.implicitHeight + 2 * toast.padding
        radius: Theme.radius
        color: Theme.surface
        border.width: 1
        border.color: Theme[toast.border]

        Column {
            id: content
            x: toast.padding
            y: toast.padding
            width: parent.width - 2 * toast.padding
            spacing: 0.5 * Theme.rem

            Item {
                width: parent.width
                height: Math.max(title.implicitHeight, dismiss.implicitHeight)

                Text {
                    textFormat: Text.PlainText
                    id: title
                    anchors.left: parent.left
                    anchors.right: dismiss.left
                    anchors.rightMargin: 0.5 * Theme.rem
                    anchors.verticalCenter: parent.verticalCenter
                    text: toast.title
                    color: Theme.foreground
                    font.weight: 600
                    elide: Text.ElideRight
                }
                Button {
                    id: dismiss
                    objectName: toast.dismissId
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: toast.dismissLabel
                    onClicked: Root.click(toast.dismissId)
                }
            }

            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: toast.message
                color: Theme.foreground
                font.pixelSize: 0.875 * Theme.rem
                wrapMode: Text.Wrap
            }
        }
    }
}
