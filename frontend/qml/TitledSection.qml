import QtQuick

// A box with a semibold title above its content; it takes its parent's
// width, so it shrinks in a narrow panel instead of widening it.
Rectangle {
    id: section
    property string title
    default property alias content: body.data

    width: parent ? parent.width : implicitWidth
    implicitHeight: inner.implicitHeight + 1.5 * Theme.rem
    radius: Theme.radiusLarge
    color: "transparent"
    border.width: 1
    border.color: Theme.border

    Column {
        id: inner
        x: 0.75 * Theme.rem
        y: 0.75 * Theme.rem
        width: section.width - 1.5 * Theme.rem
        spacing: 0.5 * Theme.rem

        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: section.title
            color: Theme.foreground
            font.weight: 600
            elide: Text.ElideRight
        }
        Column {
            id: body
            width: parent.width
            spacing: 0.5 * Theme.rem
        }
    }
}
