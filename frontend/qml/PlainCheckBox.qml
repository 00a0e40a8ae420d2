import QtQuick
import QtQuick.Controls.Basic

// A check box of the kit with its label as plain text: the kit's own label
// would read markup in names that come from outside. Its box stands in line
// with the texts above it.
CheckBox {
    id: box
    leftPadding: 0
    contentItem: Text {
        textFormat: Text.PlainText
        leftPadding: box.indicator.width + box.spacing
        text: box.text
        font: box.font
        color: box.palette.windowText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
