import QtQuick
import QtQuick.Controls.Basic

// The frame the side panels and the details view share: 24 rem wide, the
// parent's height, a border on its left edge only, and its own vertical
// scrolling when the content is taller than the window.
Rectangle {
    id: frame
    // The scroll container's element id.
    property alias scrollId: scroll.objectName
    default property alias content: column.data

    width: 24 * Theme.rem
    height: parent ? parent.height : implicitHeight
    color: Theme.background

    Rectangle {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 1
        color: Theme.border
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        anchors.leftMargin: 1
        contentWidth: availableWidth
        clip: true

        // The padding inside the column: an offset would be left out of the
        // scrolled height and cut the bottom padding off.
        Column {
            id: column
            x: Theme.rem
            width: scroll.availableWidth - 2 * Theme.rem
            spacing: Theme.rem
            topPadding: Theme.rem
            bottomPadding: Theme.rem
        }
    }
}
