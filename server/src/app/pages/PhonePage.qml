import QtQuick
import Torvi

// The Phone page; it has no blocks that come and go with the window's state.
Item {
    id: page
    objectName: "PhonePage"
}
