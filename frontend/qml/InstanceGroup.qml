import QtQuick
import Korvel.Shell

// One row of the page's list: a group's header, a line of its cards, its
// empty state, or the separator before it.
Item {
    id: row
    required property string key
    required property string kind
    required property string group
    required property string title
    required property string stateText
    required property string stateColor
    required property string buttonId
    required property string buttonLabel
    required property string text
    required property string heading
    required property string boxColor
    required property var cards

    readonly property real gap: 0.75 * Theme.rem
    // Below a header, and between the lines of a group.
    readonly property real above: kind === "separator" ? Theme.rem
                                : kind === "header" ? 0 : gap

    objectName: kind === "header" ? "instance-group-" + group : ""
    implicitHeight: above + (loader.item ? loader.item.implicitHeight : 0)
                    + (kind === "separator" ? Theme.rem : 0)

    Loader {
        id: loader
        y: row.above
        width: row.width
        sourceComponent: row.kind === "header" ? header
                       : row.kind === "cards" ? cardLine
                       : row.kind === "emptyState" ? emptyState
                       : row.kind === "emptyText" ? emptyText
                       : separator
    }

    Component {
        id: header

        Item {
            implicitHeight: Math.max(title.implicitHeight, button.visible ? button.implicitHeight : 0,
                                     state.implicitHeight)

            Text {
                textFormat: Text.PlainText
                id: title
                anchors.left: parent.left
                anchors.right: button.visible ? button.left : state.left
                anchors.rightMargin: 0.5 * Theme.rem
                anchors.verticalCenter: parent.verticalCenter
                text: row.title
                color: Theme.foreground
                font.pixelSize: 1.125 * Theme.rem
                font.weight: 600
                elide: Text.ElideRight
            }
            PageButton {
                id: button
                objectName: row.buttonId
                visible: row.buttonId !== ""
                anchors.right: state.left
                anchors.rightMargin: state.visible ? 0.5 * Theme.rem : 0
                anchors.verticalCenter: parent.verticalCenter
                text: row.buttonLabel
                onClicked: Instances.click(objectName)
            }
            Text {
                textFormat: Text.PlainText
                id: state
                visible: row.stateText !== ""
                // A failed backend's whole message can be the state: it
                // wraps in what the title, kept up to half the row, leaves.
                readonly property real room: parent.width - 0.5 * Theme.rem
                                             - (button.visible ? button.width + 0.5 * Theme.rem : 0)
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: visible ? Math.max(0, Math.min(implicitWidth,
                                                      room - Math.min(title.implicitWidth, room / 2)))
                               : 0
                text: row.stateText
                color: row.stateColor !== "" ? Theme[row.stateColor] : Theme.foreground
                font.pixelSize: 0.875 * Theme.rem
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
        }
    }

    Component {
        id: cardLine

        // Placed by hand rather than by a Row, so that the line's height is
        // known as soon as its cards are made.
        Item {
            implicitHeight: childrenRect.height

            Repeater {
                model: row.cards
                delegate: InstanceCard {
                    required property int index
                    x: index * (width + row.gap)
                }
            }
        }
    }

    Component {
        id: emptyState

        Rectangle {
            implicitHeight: hint.y + hint.height + 0.75 * Theme.rem
            radius: Theme.radius
            color: "transparent"
            border.width: 1
            border.color: Theme[row.boxColor]

            Text {
                textFormat: Text.PlainText
                id: heading
                x: 0.75 * Theme.rem
                y: 0.75 * Theme.rem
                width: parent.width - 1.5 * Theme.rem
                text: row.heading
                color: Theme.foreground
                font.weight: 600
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                textFormat: Text.PlainText
                id: hint
                anchors.top: heading.bottom
                anchors.topMargin: 0.25 * Theme.rem
                x: heading.x
                width: heading.width
                text: row.text
                color: Theme.mutedForeground
                font.pixelSize: 0.875 * Theme.rem
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
        }
    }

    Component {
        id: emptyText

        Text {
            textFormat: Text.PlainText
            text: row.text
            color: Theme.mutedForeground
            font.pixelSize: 0.875 * Theme.rem
            wrapMode: Text.Wrap
        }
    }

    Component {
        id: separator

        Item {
            implicitHeight: 1

            Rectangle {
                x: 1.5 * Theme.rem
                width: parent.width - 3 * Theme.rem
                height: 1
                color: Theme.border
            }
        }
    }
}
