import QtQuick
import QtQuick.Controls.Basic

// A drop-down select with a search field over its list. The items, the
// search and the choice belong to the controller: the search text goes up
// as typed, and a click on an entry (or Enter, for the first one shown)
// confirms it. The list is at most 16 rem tall, and opens above the field
// when the window has no room for the whole of it below.
Item {
    id: select
    property string selectId
    // The chosen entry; empty while there is none.
    property string value
    property var options: []
    property string placeholder
    property string searchPlaceholder

    signal searched(string text)
    signal confirmed(string value)

    function choose(entry) {
        popup.close();
        select.confirmed(entry);
    }

    objectName: selectId
    width: parent ? parent.width : implicitWidth
    implicitWidth: field.implicitWidth
    implicitHeight: field.implicitHeight

    Button {
        id: field
        objectName: select.selectId + "-open"
        width: parent.width
        text: select.value !== "" ? select.value : select.placeholder
        onClicked: popup.visible ? popup.close() : popup.open()
        contentItem: Item {
            implicitWidth: shownValue.implicitWidth + arrow.implicitWidth + 0.5 * Theme.rem
            implicitHeight: shownValue.implicitHeight

            Text {
                textFormat: Text.PlainText
                id: shownValue
                anchors.left: parent.left
                anchors.right: arrow.left
                anchors.rightMargin: 0.5 * Theme.rem
                anchors.verticalCenter: parent.verticalCenter
                text: field.text
                font: field.font
                color: select.value !== "" ? field.palette.buttonText : field.palette.placeholderText
                elide: Text.ElideRight
            }
            Text {
                textFormat: Text.PlainText
                id: arrow
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "\u25BE"
                font: field.font
                color: field.palette.buttonText
            }
        }
    }

    // The height of one list entry, for the room the whole list needs.
    ItemDelegate {
        id: entrySize
        visible: false
        text: "0"
    }

    Popup {
        id: popup
        readonly property real gap: 0.25 * Theme.rem
        // Below the field when the whole list fits there or there is more
        // room below, else above it; chosen as it opens. The list shrinks to
        // the room on its side, so every entry stays inside the window.
        property bool above: false
        property real room: 0
        readonly property real listRoom: room - topPadding - bottomPadding - search.height
                                         - body.spacing

        y: above ? -height - gap : field.height + gap
        width: select.width
        padding: 0.25 * Theme.rem
        // Each opening shows the whole list again.
        onAboutToShow: {
            search.text = "";
            select.searched("");
            const top = select.mapToItem(null, 0, 0).y;
            const below = select.Window.height - top - field.height - 2 * gap;
            const overhead = topPadding + bottomPadding + search.implicitHeight + body.spacing;
            // The list as tall as its entries make it: a short one fits
            // where a long one would not.
            const whole = Math.min(select.options.length * entrySize.implicitHeight,
                                   16 * Theme.rem);
            above = below < overhead + whole && top - 2 * gap > below;
            room = above ? top - 2 * gap : below;
        }
        onOpened: search.forceActiveFocus()

        background: Rectangle {
            color: Theme.popover
            radius: Theme.radius
            border.width: 1
            border.color: Theme.border
        }

        contentItem: Column {
            id: body
            spacing: 0.25 * Theme.rem

            TextField {
                id: search
                objectName: select.selectId + "-search"
                width: parent.width
                placeholderText: select.searchPlaceholder
                onTextEdited: select.searched(text)
                Keys.onReturnPressed: if (select.options.length > 0) select.choose(select.options[0])
                Keys.onEnterPressed: if (select.options.length > 0) select.choose(select.options[0])
            }

            ListView {
                id: list
                objectName: select.selectId + "-list"
                width: parent.width
                height: Math.max(0, Math.min(contentHeight, 16 * Theme.rem, popup.listRoom))
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                // No highlight: the view would animate an invisible stand-in's size
                // for seconds, drawing a frame each step with nothing shown changing.
                highlightFollowsCurrentItem: false
                model: select.options
                ScrollBar.vertical: ScrollBar {}

                delegate: ItemDelegate {
                    id: entry
                    required property string modelData
                    objectName: select.selectId + "-option-" + modelData
                    width: ListView.view.width
                    text: modelData
                    onClicked: select.choose(modelData)
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: entry.text
                        font: entry.font
                        color: Theme.foreground
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        radius: Theme.radius
                        color: entry.modelData === select.value || entry.hovered ? Theme.muted
                                                                                 : "transparent"
                    }
                }
            }
        }
    }
}
