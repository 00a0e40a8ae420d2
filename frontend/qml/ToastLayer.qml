import QtQuick
import Korvel.Shell

// The toasts, oldest at the top, newest at the bottom.
Column {
    objectName: "toast-layer"
    spacing: 0.5 * Theme.rem

    Repeater {
        model: Root.toasts
        delegate: NotificationToast {
            width: 360
        }
    }
}
