import QtQuick
import Korvel.Shell

// One instance: its names, its account, its status or the progress of its
// running operation, launch after install, and the two buttons. Laid out
// with anchors rather than positioners, so that its height is known as
// soon as it is made and the list never makes more cards than it shows.
Rectangle {
    id: card
    required property string key
    required property string name
    required property string secondaryName
    required property string detailLine
    required property bool accountRow
    required property string accountText
    required property string providerLabel
    required property string borderColor
    required property bool progressShown
    required property TaskProgressModel progress
    required property string pillLabel
    required property string pillColor
    required property real pillAlpha
    required property bool laiShown
    required property string laiId
    required property string laiLabel
    required property bool laiChecked
    required property string primaryId
    required property string primaryLabel
    required property bool primaryDisabled
    required property string settingsId
    required property string settingsLabel

    readonly property real pad: 0.75 * Theme.rem
    readonly property real gap: 0.75 * Theme.rem
    readonly property real small: 0.75 * Theme.rem

    objectName: "instance-card-" + key

    width: 20 * Theme.rem
    height: Math.max(10 * Theme.rem, primary.y + primary.height + pad)
    color: "transparent"
    radius: Theme.radiusLarge
    border.width: 1
    border.color: Theme[borderColor]

    Text {
        id: title
        x: card.pad
        y: card.pad
        width: card.width - 2 * card.pad
        text: card.name
        color: Theme.foreground
        font.weight: 600
        elide: Text.ElideRight
        textFormat: Text.PlainText
    }
    Text {
        id: folder
        anchors.top: title.bottom
        x: card.pad
        width: title.width
        height: text === "" ? 0 : implicitHeight
        visible: text !== ""
        text: card.secondaryName
        textFormat: Text.PlainText
        color: Theme.mutedForeground
        font.pixelSize: card.small
        elide: Text.ElideRight
    }
    Text {
        id: details
        anchors.top: folder.bottom
        x: card.pad
        width: title.width
        height: text === "" ? 0 : implicitHeight
        visible: text !== ""
        text: card.detailLine
        textFormat: Text.PlainText
        color: Theme.mutedForeground
        font.pixelSize: card.small
        elide: Text.ElideRight
    }

    // The account, then its provider in muted text.
    Text {
        id: account
        anchors.top: details.bottom
        anchors.topMargin: card.gap
        x: card.pad
        width: Math.min(implicitWidth, title.width - provider.implicitWidth - 0.25 * Theme.rem)
        height: card.accountRow ? implicitHeight : 0
        visible: card.accountRow
        text: card.accountText
        textFormat: Text.PlainText
        color: Theme.foreground
        font.pixelSize: card.small
        elide: Text.ElideRight
    }
    Text {
        id: provider
        anchors.top: account.top
        anchors.left: account.right
        anchors.leftMargin: 0.25 * Theme.rem
        width: Math.min(implicitWidth, title.width - account.width - 0.25 * Theme.rem)
        visible: card.accountRow
        text: card.providerLabel
        textFormat: Text.PlainText
        color: Theme.mutedForeground
        font.pixelSize: card.small
        elide: Text.ElideRight
    }

    // The progress of the running operation, else the status pill.
    // Made only while there are rows: most cards never show any.
    Loader {
        id: bars
        anchors.top: account.bottom
        anchors.topMargin: card.accountRow ? card.gap : 0
        x: card.pad
        width: title.width
        active: card.progressShown
        visible: active
        sourceComponent: TaskProgressList {
            objectName: "progress-" + card.key
            progress: card.progress
        }
    }
    Rectangle {
        id: pill
        objectName: "status-" + card.key
        anchors.top: bars.top
        x: card.pad
        visible: !card.progressShown
        width: title.width
        height: Math.max(2 * Theme.rem, pillText.implicitHeight + 0.5 * Theme.rem)
        radius: Theme.radius
        color: {
            const c = Theme[card.pillColor];
            return Qt.rgba(c.r, c.g, c.b, c.a * card.pillAlpha);
        }

        Text {
            id: pillText
            objectName: "status-label-" + card.key
            anchors.centerIn: parent
            width: parent.width - Theme.rem
            text: card.pillLabel
            textFormat: Text.PlainText
            color: Theme.foreground
            font.pixelSize: card.small
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    // The launch-after-install row is always there, so that cards keep an
    // even height; the box only when the instance has the setting.
    readonly property real laiTop: (progressShown ? bars.y + bars.height : pill.y + pill.height) + gap
    readonly property real laiHeight: 20

    // One area takes the clicks of both buttons: the list holds many cards.
    MouseArea {
        anchors.fill: parent
        onClicked: mouse => {
            for (const b of [primary, settings]) {
                const at = mapToItem(b, mouse.x, mouse.y);
                if (b.enabled && at.x >= 0 && at.y >= 0 && at.x < b.width && at.y < b.height) {
                    Instances.click(b.objectName);
                    return;
                }
            }
        }
    }

    Loader {
        // Centred in the row as an anchor would: an odd height sits a
        // pixel up.
        y: card.laiTop + card.laiHeight / 2 - (Math.floor(height) % 2 ? (height + 1) / 2 : height / 2)
        x: card.pad
        active: card.laiShown
        sourceComponent: PageCheckBox {
            objectName: card.laiId
            checked: card.laiChecked
            text: card.laiLabel
            onClicked: Instances.click(objectName)
        }
    }

    CardButton {
        id: primary
        objectName: card.primaryId
        y: card.laiTop + card.laiHeight + card.gap
        x: card.pad
        width: (title.width - 0.5 * Theme.rem) / 2
        text: card.primaryLabel
        enabled: !card.primaryDisabled
    }
    CardButton {
        id: settings
        objectName: card.settingsId
        anchors.top: primary.top
        x: primary.x + primary.width + 0.5 * Theme.rem
        width: primary.width
        text: card.settingsLabel
    }

    // No mouse area of its own (the card's takes the clicks), but focus by
    // Tab and the keys of a button.
    component CardButton: Rectangle {
        id: cardButton
        property string text
        height: 2.25 * Theme.rem
        radius: Theme.radius
        color: Theme.button
        opacity: enabled ? 1 : 0.45
        border.width: activeFocus ? 1 : 0
        border.color: Theme.primary
        activeFocusOnTab: true
        Keys.onSpacePressed: Instances.click(cardButton.objectName)
        Keys.onReturnPressed: Instances.click(cardButton.objectName)

        Text {
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - Theme.rem)
            text: parent.text
            textFormat: Text.PlainText
            color: Theme.foreground
            font.pixelSize: 0.875 * Theme.rem
            elide: Text.ElideRight
        }
    }
}
