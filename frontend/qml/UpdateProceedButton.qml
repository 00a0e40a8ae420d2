import QtQuick.Controls.Basic
import Korvel.Shell

// Back to the launcher, where the self-update has stopped.
Button {
    objectName: UpdatePageController.proceedId
    text: UpdatePageController.proceedLabel
    onClicked: UpdatePageController.click(objectName)
}
