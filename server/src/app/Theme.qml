pragma Singleton
import QtQuick

// The window's own palette and font scale. Pages and widgets name their
// colours here, so that one look has one value.
QtObject {
    // Grounds, darkest first.
    readonly property color window: "#0B111E"
    // One blue step off the window's ground: flipping to it repaints everything.
    readonly property color windowRedraw: "#0B111F"
    readonly property color sidebar: "#0E1526"
    readonly property color tile: "#0F1728"
    readonly property color dialog: "#131C2E"
    readonly property color card: "#162033"
    readonly property color raised: "#1F2C44"
    readonly property color raisedHover: "#26365A"
    readonly property color track: "#33415C"
    readonly property color accentGround: "#13283A"
    readonly property color backdrop: "#B8050912"
    readonly property color divider: "#0FFFFFFF"

    // Texts and icons.
    readonly property color text: "#E8EEF8"
    readonly property color icon: "#C9D3E5"
    readonly property color soft: "#9FB0C9"
    readonly property color muted: "#8A96AE"
    readonly property color dim: "#6F7C96"
    readonly property color textOnAccent: "#06202A"
    readonly property color white: "#FFFFFF"

    // Accent and status colours.
    readonly property color accent: "#22D3EE"
    readonly property color accentHover: "#4FDDF2"
    readonly property color green: "#6FD49B"
    readonly property color amber: "#F5C26B"
    readonly property color red: "#FF8A80"
    readonly property color blue: "#7AA7FF"
    readonly property color violet: "#C08CFF"
    readonly property color coral: "#FF9E7A"
    readonly property color qtGreen: "#41CD52"
    // The ring around whatever has the keyboard's focus.
    readonly property color focusRing: "#4FDDF2"

    // Grounds and borders tinted with a status colour.
    readonly property color accentTint: "#2922D3EE"
    readonly property color accentBorder: "#3822D3EE"
    readonly property color accentTintStrong: "#4022D3EE"
    readonly property color greenTint: "#246FD49B"
    readonly property color greenBorder: "#2E6FD49B"
    readonly property color amberTint: "#24F5C26B"
    readonly property color redTint: "#24FF8A80"
    readonly property color redHover: "#40FF8A80"
    readonly property color violetTint: "#24C08CFF"

    // Sizes are given in pixels; fractional ones go to the font in points.
    function pt(px: real): real { return px * 0.75 }
}
