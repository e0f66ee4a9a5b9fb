import QtQuick
import Torvi

// The About page; it has no blocks that come and go with the window's state.
Item {
    id: page
    objectName: "AboutPage"
}
