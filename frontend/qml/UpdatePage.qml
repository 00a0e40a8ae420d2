import QtQuick

// The page that covers the window while the launcher checks for, downloads
// or applies an update of itself.
Item {
    objectName: "update-page"
}
