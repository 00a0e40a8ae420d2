import QtQuick
import QtQuick.Controls.Basic
import Korvel.Shell

// How the instance's Java starts: memory, the garbage-collector preset,
// extra JVM options and the Java executable.
Column {
    id: section
    property var controller
    property var runtime: ({})

    readonly property real small: 0.875 * Theme.rem
    readonly property real extraSmall: 0.75 * Theme.rem

    width: parent ? parent.width : implicitWidth
    spacing: 0.75 * Theme.rem

    // A muted caption over what it names.
    component Captioned: Column {
        property alias caption: captionText.text
        width: parent ? parent.width : implicitWidth
        spacing: 0.25 * Theme.rem
        Text {
            id: captionText
            textFormat: Text.PlainText
            width: parent.width
            color: Theme.mutedForeground
            font.pixelSize: 0.875 * Theme.rem
        }
    }

    Text {
        textFormat: Text.PlainText
        width: parent.width
        text: section.runtime.effectiveMemory || ""
        color: Theme.mutedForeground
        font.pixelSize: section.small
        wrapMode: Text.Wrap
    }
    Text {
        textFormat: Text.PlainText
        visible: text !== ""
        width: parent.width
        text: section.runtime.defaultMemory || ""
        color: Theme.mutedForeground
        font.pixelSize: section.small
        wrapMode: Text.Wrap
    }
    RuntimeInput {
        inputName: "memory-input"
        input: section.runtime.memoryInput
        buttons: [section.runtime.saveMemory, section.runtime.clearMemory]
        controller: section.controller
    }
    Captioned {
        caption: section.runtime.gcCaption || ""
        Flow {
            width: parent.width
            spacing: 0.5 * Theme.rem
            Repeater {
                model: section.controller.gcPresets
                delegate: Button {
                    required property string elementId
                    required property string label
                    required property bool disabled
                    objectName: elementId
                    text: label
                    enabled: !disabled
                    onClicked: section.controller.click(elementId)
                }
            }
        }
    }
    Captioned {
        caption: section.runtime.jvmOptionsCaption || ""
        RuntimeInput {
            inputName: "jvm-options-input"
            input: section.runtime.jvmOptionsInput
            buttons: [section.runtime.saveJvmOptions, section.runtime.clearJvmOptions]
            controller: section.controller
        }
    }
    Column {
        readonly property bool waiting: (section.runtime.javaWait || "") !== ""
        width: parent.width
        spacing: 0.25 * Theme.rem
        Text {
            textFormat: Text.PlainText
            text: "Java"
            color: Theme.foreground
            font.pixelSize: section.small
            font.weight: 600
        }
        Text {
            textFormat: Text.PlainText
            objectName: "java-wait"
            visible: parent.waiting
            width: parent.width
            text: section.runtime.javaWait || ""
            color: Theme.mutedForeground
            font.pixelSize: section.extraSmall
            wrapMode: Text.Wrap
        }
        Text {
            textFormat: Text.PlainText
            visible: !parent.waiting && text !== ""
            width: parent.width
            text: section.runtime.javaRequirement || ""
            color: Theme.mutedForeground
            font.pixelSize: section.extraSmall
        }
        RuntimeInput {
            visible: !parent.waiting
            inputName: "java-path-input"
            input: section.runtime.javaPathInput
            buttons: [section.runtime.javaSet, section.runtime.javaFind, section.runtime.javaBrowse]
            controller: section.controller
        }
        Text {
            textFormat: Text.PlainText
            objectName: "java-status"
            visible: !parent.waiting && text !== ""
            width: parent.width
            text: section.runtime.javaStatus || ""
            color: Theme.mutedForeground
            font.pixelSize: section.extraSmall
        }
    }
}
