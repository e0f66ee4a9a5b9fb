import QtQuick
import Torvi

// The Home page. Each Loader is one of the page's conditional blocks and
// each Repeater one of its lists. Rows and cards are placed with the box
// rule (BoxLayout), which shares space the way the page needs.
Item {
    id: page
    objectName: "HomePage"

    function notZero(v) { return Math.abs(v) >= 1e-6 }

    readonly property real rowWidth: width - 44

    // The four rows: header, connection card, the two cards, the bottom row.
    readonly property var frame: BoxLayout.solve(
        { length: height, pad_start: 20, pad_end: 20, spacing: 14 },
        [{ fixed: 34 }, { fixed: 86 }, { fixed: statusCard.needed },
         { min: Math.max(actions.minHeight, activity.minHeight),
           pref: Math.max(actions.minHeight, activity.prefHeight), stretch: 1 }])

    readonly property var cardsRow: BoxLayout.solve({ length: rowWidth, spacing: 12 },
        [{ min: 340, pref: 0, stretch: 21 }, { min: 210, pref: 0, stretch: 10 }])

    // The activity card's lines come first: the tiles keep their least width
    // until the lines have `activity.lineRoom`.
    readonly property var bottomRow: BoxLayout.solve({ length: rowWidth, spacing: 12 },
        [{ min: actions.minWidth, pref: actions.minWidth, stretch: 11 },
         { min: activity.minWidth, pref: Math.max(activity.prefWidth, activity.lineRoom + 74 + 32), stretch: 10 }])

    // Header: the title takes what the pills leave.
    Item {
        id: header
        objectName: "header"
        x: 22
        y: page.frame[0].pos
        width: page.rowWidth
        height: 34

        readonly property var pills: { const all = [modeBadge, pairedBadge, linkBadge]; return all.filter(l => l.item !== null) }
        readonly property var cells: BoxLayout.solve({ length: width, spacing: 8 },
            [{ min: title.implicitWidth, pref: title.implicitWidth, stretch: 1 },
             ...pills.map(l => ({ fixed: (l.item as Item).implicitWidth }))])
        function cellOf(loader) {
            const k = pills.indexOf(loader)
            return k < 0 ? { pos: 0, size: 0 } : cells[k + 1]
        }

        TitleText {
            id: title
            objectName: "title"
            width: header.cells[0].size
            height: 34
            text: qsTr("Início")
            font.pixelSize: 21
            verticalAlignment: Text.AlignVCenter
        }

        Loader {
            id: modeBadge
            objectName: "ModeBadge"
            active: page.notZero(MainWindow.pc_mode)
            x: header.cellOf(modeBadge).pos
            width: header.cellOf(modeBadge).size
            height: 34
            sourceComponent: HomePill {
                readonly property bool game: Math.abs(MainWindow.pc_mode - 1) < 1e-6
                text: MainWindow.mode_text
                weight: Font.Bold
                background: game ? Theme.amberTint : Theme.violetTint
                tint: game ? Theme.amber : Theme.violet
                text_color: tint
                icon: game
                    ? "M5 3 H8 C9.1 3 10 3.9 10 5 V8 C10 9.1 9.1 10 8 10 H5 C3.9 10 3 9.1 3 8 V5 C3 3.9 3.9 3 5 3 Z M16 3 H19 C20.1 3 21 3.9 21 5 V8 C21 9.1 20.1 10 19 10 H16 C14.9 10 14 9.1 14 8 V5 C14 3.9 14.9 3 16 3 Z M5 14 H8 C9.1 14 10 14.9 10 16 V19 C10 20.1 9.1 21 8 21 H5 C3.9 21 3 20.1 3 19 V16 C3 14.9 3.9 14 5 14 Z M16 14 H19 C20.1 14 21 14.9 21 16 V19 C21 20.1 20.1 21 19 21 H16 C14.9 21 14 20.1 14 19 V16 C14 14.9 14.9 14 16 14 Z"
                    : "M4.5 7 H12.5 C13.9 7 15 8.1 15 9.5 V14.5 C15 15.9 13.9 17 12.5 17 H4.5 C3.1 17 2 15.9 2 14.5 V9.5 C2 8.1 3.1 7 4.5 7 Z M15 11 L21 8 V16 L15 13"
            }
        }
        Loader {
            id: pairedBadge
            objectName: "PairedBadge"
            active: MainWindow.phone_paired
            x: header.cellOf(pairedBadge).pos
            width: header.cellOf(pairedBadge).size
            height: 34
            sourceComponent: HomePill {
                text: qsTr("Pareado · criptografado")
                icon: "M5 13.5 C5 12.1 6.1 11 7.5 11 H16.5 C17.9 11 19 12.1 19 13.5 V18.5 C19 19.9 17.9 21 16.5 21 H7.5 C6.1 21 5 19.9 5 18.5 Z M8 11 V8 C8 5.8 9.8 4 12 4 C14.2 4 16 5.8 16 8 V11"
            }
        }
        Loader {
            id: linkBadge
            objectName: "LinkBadge"
            active: MainWindow.link_text !== ""
            x: header.cellOf(linkBadge).pos
            width: header.cellOf(linkBadge).size
            height: 34
            sourceComponent: HomePill {
                text: MainWindow.link_text
                icon: "M2 9 C7.5 4 16.5 4 22 9 M5.5 12.5 C9.3 9.2 14.7 9.2 18.5 12.5 M9 16 C10.8 14.6 13.2 14.6 15 16 M12 19 L12 19.1"
            }
        }
    }

    // Connection card: server and phone state, and the sound strip.
    ConnectionCard {
        id: connection
        objectName: "connectionCard"
        x: 22
        y: page.frame[1].pos
        width: page.rowWidth
        height: 86
    }

    // Phone card: name, state tag, then the hint or the figures.
    PhoneCard {
        id: phoneCard
        objectName: "phoneCard"
        x: 22 + page.cardsRow[0].pos
        y: page.frame[2].pos
        width: page.cardsRow[0].size
        height: page.frame[2].size
    }

    // Status lines: PC sound, files, camera and microphone.
    StatusCard {
        id: statusCard
        objectName: "statusCard"
        x: 22 + page.cardsRow[1].pos
        y: page.frame[2].pos
        width: page.cardsRow[1].size
        height: page.frame[2].size
    }

    // Quick actions: two rows of three tiles.
    QuickActionsCard {
        id: actions
        objectName: "actionsCard"
        x: 22 + page.bottomRow[0].pos
        y: page.frame[3].pos
        width: page.bottomRow[0].size
        height: page.frame[3].size
    }

    // Activity: the session's lines, newest first, in a scrolling list.
    ActivityCard {
        id: activity
        objectName: "activityCard"
        x: 22 + page.bottomRow[1].pos
        y: page.frame[3].pos
        width: page.bottomRow[1].size
        height: page.frame[3].size
    }
}
