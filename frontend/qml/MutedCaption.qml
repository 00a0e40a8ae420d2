import QtQuick

// A secondary line: 0.875 rem in the opaque grey of lightness 2/3.
Text {
    textFormat: Text.PlainText
    font.pixelSize: 0.875 * Theme.rem
    color: Qt.hsla(0, 0, 2 / 3, 1)
    wrapMode: Text.Wrap
}
