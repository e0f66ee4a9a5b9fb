import QtQuick

// Stands in the page area for a page that is not built yet.
Item {
    property int number: -1
}
