import QtQuick

// A raised dialog card (sign-in, advanced accounts, create dialog): the
// popover fill, a border and the large shadow.
Item {
    id: raised
    default property alias content: body.data
    property real padding: 1.5 * Theme.rem

    implicitWidth: body.implicitWidth + 2 * padding
    implicitHeight: body.implicitHeight + 2 * padding

    BorderImage {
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
        anchors.fill: parent
        radius: Theme.radiusLarge
        color: Theme.popover
        border.width: 1
        border.color: Theme.border
    }
    Column {
        id: body
        x: raised.padding
        y: raised.padding
        width: raised.width - 2 * raised.padding
        spacing: Theme.rem
    }
}
