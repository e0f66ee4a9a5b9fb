import QtQuick
import Torvi

// The rounded panel that every page lays its blocks on.
Rectangle {
    radius: 20
    color: Theme.card
}
