import QtQuick
import QtQuick.Controls.Basic

// What the page's overlays (sign-in, advanced accounts, create-local) share:
// the whole page dimmed, no pointer input reaching it, and the raised card
// centred. The card is at most as large as the page leaves it: its header
// (the title, and Close where it has one) and its footer (Cancel and the
// like) stay in sight, and what lies between them scrolls when it is taller
// than the room they leave.
Item {
    id: overlay
    default property alias content: body.data
    property alias header: top.data
    property alias footer: bottom.data
    // The card's element id, for the overlays that tests find by their card.
    property alias cardName: card.objectName
    // The scroll container's element id.
    property alias scrollName: scroll.objectName

    readonly property real gap: 0.75 * Theme.rem
    // Kept between the card and the page's edges.
    readonly property real margin: Theme.rem

    anchors.fill: parent

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b,
                       Theme.background.a * 0.88)
    }
    // Swallows clicks, hovers and wheels meant for the page beneath.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        // Nor may a list beneath take a drag over from it.
        preventStealing: true
        onWheel: wheel => wheel.accepted = true
    }
    RaisedCard {
        id: card
        anchors.centerIn: parent
        width: Math.min(420, overlay.width - 2 * overlay.margin)
        padding: Theme.rem

        Item {
            id: frame
            readonly property real topRoom: top.height > 0 ? top.height + overlay.gap : 0
            readonly property real bottomRoom: bottom.height > 0 ? bottom.height + overlay.gap : 0

            width: parent.width
            height: Math.max(0, Math.min(topRoom + body.height + bottomRoom,
                                         overlay.height - 2 * overlay.margin - 2 * card.padding))

            Column {
                id: top
                width: parent.width
                spacing: overlay.gap
            }
            Flickable {
                id: scroll
                y: frame.topRoom
                width: parent.width
                height: Math.max(0, frame.height - frame.topRoom - frame.bottomRoom)
                contentWidth: width
                contentHeight: body.height
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                // In the card's right padding, beside what it scrolls.
                ScrollBar.vertical: ScrollBar {
                    parent: frame
                    x: frame.width + (card.padding - width) / 2
                    y: scroll.y
                    height: scroll.height
                    // A handle that stays large enough to take, however
                    // long the text (a code may be thousands of lines).
                    minimumSize: height > 0 ? Math.min(1, 2 * Theme.rem / height) : 0
                    policy: scroll.contentHeight > scroll.height ? ScrollBar.AlwaysOn
                                                                 : ScrollBar.AlwaysOff
                }

                Column {
                    id: body
                    width: scroll.width
                    spacing: overlay.gap
                }
            }
            Column {
                id: bottom
                anchors.bottom: parent.bottom
                width: parent.width
                spacing: overlay.gap
            }
        }
    }
}
