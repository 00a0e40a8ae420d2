import QtQuick

// The instances page: the cards, the side panels, the sign-in panel and
// the dialogs.
Item {
    objectName: "instances-page"
}
