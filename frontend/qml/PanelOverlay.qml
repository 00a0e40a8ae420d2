import QtQuick

// What the page's overlays (sign-in, advanced accounts, create-local) share:
// the whole page dimmed, no pointer input reaching it, and the raised card
// centred.
Item {
    id: overlay
    default property alias content: body.data
    // The card's element id, for the overlays that tests find by their card.
    property alias cardName: card.objectName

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
        width: 420
        padding: Theme.rem

        Column {
            id: body
            width: parent.width
            spacing: 0.75 * Theme.rem
        }
    }
}
