import QtQuick
import QtQuick.Controls.Basic

// A button of the instance details as the controller describes it (id,
// label, disabled, shown); its click goes back to the controller by id.
Button {
    property var spec: ({})
    property var controller

    objectName: spec.id || ""
    text: spec.label || ""
    enabled: !spec.disabled
    visible: !!spec.shown
    onClicked: controller.click(objectName)
}
