import QtQuick
import Korvel.Shell

// The sign-in overlay, shown while a sign-in waits for the user: what it is
// for, the link and the code (all selectable), the QR image, open and
// cancel. It goes when the backend clears the prompt. The heading and
// Cancel stay in sight; a long link or code scrolls between them.
PanelOverlay {
    id: overlay
    required property SignInPanelController controller
    readonly property var view: controller.view

    objectName: "sign-in-panel"
    cardName: "sign-in-card"
    scrollName: "sign-in-panel-scroll"
    visible: controller.shown

    header: Text {
        objectName: "auth-heading"
        textFormat: Text.PlainText
        width: parent ? parent.width : 0
        text: overlay.view.heading
        color: Theme.foreground
        font.pixelSize: 1.125 * Theme.rem
        font.weight: 600
        wrapMode: Text.Wrap
    }
    SelectableText {
        objectName: "auth-context"
        width: parent.width
        visible: overlay.view.hasContext
        text: overlay.view.context
    }
    // The link and the code are typed or compared by hand: no ligatures or
    // contextual alternates (Inter draws "8x2" as "8×2").
    SelectableText {
        objectName: "auth-instruction"
        width: parent.width
        text: overlay.view.instruction
        font.preferShaping: false
    }
    SelectableText {
        objectName: "auth-device-code"
        width: parent.width
        visible: overlay.view.hasDeviceCode
        text: overlay.view.deviceCode
        font.preferShaping: false
    }
    // Only once the image has loaded: without one the block is left out
    // and the rest stays as it is.
    Item {
        objectName: "auth-qr"
        width: parent.width
        height: qrBox.height
        visible: overlay.view.hasQrImage && qr.status === Image.Ready

        Rectangle {
            id: qrBox
            anchors.horizontalCenter: parent.horizontalCenter
            width: qr.implicitWidth + 8
            height: qr.implicitHeight + 8
            radius: Theme.radius
            color: "#ffffff"

            Image {
                id: qr
                objectName: "auth-qr-image"
                x: 4
                y: 4
                source: overlay.view.hasQrImage ? AuthQr.source : ""
                cache: false
                smooth: false
            }
        }
    }
    PanelButton {
        entry: overlay.view.openLink
        target: overlay.controller
    }
    footer: Item {
        width: parent ? parent.width : 0
        height: cancel.implicitHeight

        PanelButton {
            id: cancel
            anchors.right: parent.right
            entry: overlay.view.cancel
            target: overlay.controller
        }
    }
}
