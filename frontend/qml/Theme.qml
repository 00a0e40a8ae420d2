pragma Singleton
import QtQuick

// The dark theme, whatever the system's setting. Colour roles by name, so
// that a view can name its colour ("blue") and the QML look it up.
QtObject {
    readonly property int rem: 16

    readonly property color background: "#0e1014"
    readonly property color surface: "#171a20"
    readonly property color popover: "#1b1f26"
    readonly property color border: "#2b3039"
    readonly property color foreground: "#eef0f3"
    readonly property color muted: "#252a32"
    readonly property color mutedForeground: "#9aa2ad"
    readonly property color primary: "#4c8dff"
    readonly property color danger: "#ff6b81"

    readonly property color blue: "#3b82f6"
    readonly property color green: "#22c55e"
    readonly property color yellow: "#eab308"
    readonly property color red: "#ef4444"

    readonly property color progressTrack: "#252a32"
    readonly property color progressBar: "#3b82f6"

    readonly property color button: "#252a32"
    readonly property color buttonPressed: "#323844"
    readonly property color buttonDisabled: "#1a1e24"
    readonly property color disabledForeground: "#5d646e"

    readonly property int radius: 6
    readonly property int radiusLarge: 8
}
