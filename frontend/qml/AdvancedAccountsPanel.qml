import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Korvel.Shell

// The advanced accounts overlay: a Telegram login service or an Ely.by
// application typed in. Shown whenever the page's flag is set, over
// whichever side panel is open; the Ely.by secret is masked.
PanelOverlay {
    id: overlay
    required property AdvancedAccountsController controller
    readonly property var view: controller.view

    objectName: "advanced-accounts-panel"
    cardName: "advanced-accounts-card"
    scrollName: "advanced-accounts-scroll"
    visible: controller.open

    header: PanelHeader {
        title: overlay.view.title
        titleSize: 1.125 * Theme.rem
        entry: overlay.view.close
        target: overlay.controller
    }

    TitledSection {
        title: overlay.view.telegramTitle

        TextField {
            objectName: "telegram-base-url-input"
            width: parent.width
            placeholderText: overlay.view.telegramBaseUrlPlaceholder
            text: overlay.controller.telegramBaseUrl
            // Shown as typed, with no ligatures or contextual alternates.
            font.preferShaping: false
            selectByMouse: true
            onTextEdited: overlay.controller.telegramBaseUrl = text
        }
        PanelButton {
            entry: overlay.view.addTelegram
            target: overlay.controller
        }
    }

    TitledSection {
        title: overlay.view.elybyTitle

        TextField {
            objectName: "elyby-client-id-input"
            width: parent.width
            placeholderText: overlay.view.elybyClientIdPlaceholder
            text: overlay.controller.elybyClientId
            font.preferShaping: false
            selectByMouse: true
            onTextEdited: overlay.controller.elybyClientId = text
        }
        TextField {
            objectName: "elyby-client-secret-input"
            width: parent.width
            placeholderText: overlay.view.elybyClientSecretPlaceholder
            text: overlay.controller.elybyClientSecret
            echoMode: TextInput.Password
            onTextEdited: overlay.controller.elybyClientSecret = text
        }
        TextField {
            objectName: "elyby-launcher-name-input"
            width: parent.width
            placeholderText: overlay.view.elybyLauncherNamePlaceholder
            text: overlay.controller.elybyLauncherName
            selectByMouse: true
            onTextEdited: overlay.controller.elybyLauncherName = text
        }
        PanelButton {
            entry: overlay.view.addElyby
            target: overlay.controller
        }
    }
}
