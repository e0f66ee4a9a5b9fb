import QtQuick
import Torvi

// The hairline between the rows of a list or a card.
Rectangle {
    height: 1
    color: Theme.divider
}
