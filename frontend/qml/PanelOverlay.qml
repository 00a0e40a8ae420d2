import QtQuick

// What the page's two overlays (sign-in, advanced accounts) share: the whole
// page dimmed, no pointer input reaching it, and the raised card centred.
Item {
    id: overlay
    default property alias content: body.data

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
        onWheel: wheel => wheel.accepted = true
    }
    RaisedCard {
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
