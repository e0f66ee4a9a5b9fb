import QtQuick
import Torvi

// The Home page. Each Loader is one of the page's conditional blocks and
// each Repeater one of its lists. Rows and cards are placed with the box
// rule (BoxLayout), which shares space the way the page needs.
Item {
    id: page
    objectName: "HomePage"

    function notZero(v) { return Math.abs(v) >= 1e-6 }
    function isTwo(v) { return Math.abs(v - 2) < 1e-6 }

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
    Card {
        id: connection
        objectName: "connectionCard"
        x: 22
        y: page.frame[1].pos
        width: page.rowWidth
        height: 86
        border.width: 1
        color: MainWindow.phone_present ? Theme.accentGround : Theme.card
        border.color: MainWindow.phone_present ? Theme.accentBorder : "transparent"

        readonly property bool notice: MainWindow.notice_text !== ""
        readonly property var rowBox: ({ length: width, pad_start: 16, pad_end: 16, spacing: 16 })
        // The texts and the sound strip, without the badge.
        readonly property var rowCells: {
            const titleRow = 17 + statusTitle.implicitWidth
            const list = [{ min: titleRow, pref: Math.max(titleRow, detail.implicitWidth), stretch: 1 }]
            if (soundCard.item) list.push(soundCard.item.constraint)
            return list
        }
        // The badge only shows; where the texts and the strip at their least
        // need its room, it gives way.
        readonly property bool badgeShown: BoxLayout.along_constraint(rowBox, [{ fixed: 52 }, ...rowCells]).min <= width
        readonly property var cells: badgeShown
            ? BoxLayout.solve(rowBox, [{ fixed: 52 }, ...rowCells])
            : [{ pos: 16, size: 0 }, ...BoxLayout.solve(rowBox, rowCells)]

        IconTile {
            objectName: "badge"
            visible: connection.badgeShown
            x: 16
            y: 16
            size: 52
            icon_size: 26
            icon: "M2 12 H5 L8 5 L12 19 L15 10 L17 15 H22"
            background: MainWindow.phone_present ? Theme.accentTint : Theme.tile
            icon_color: MainWindow.phone_present ? Theme.accent : Theme.muted
        }

        Item {
            id: texts
            objectName: "textColumn"
            x: connection.cells[1].pos
            y: 16
            width: connection.cells[1].size
            height: 54

            readonly property real rowHeight: Math.max(9, statusTitle.implicitHeight)
            readonly property real stackTop: (54 - rowHeight - 3 - detail.implicitHeight) / 2

            Rectangle {
                objectName: "dot"
                y: texts.stackTop + (texts.rowHeight - 9) / 2
                width: 9
                height: 9
                radius: 5
                color: !MainWindow.server_on ? Theme.dim : MainWindow.phone_present ? Theme.green : Theme.amber
            }
            TitleText {
                id: statusTitle
                objectName: "statusTitle"
                x: 17
                y: texts.stackTop
                width: Math.max(0, texts.width - 17)
                height: texts.rowHeight
                text: MainWindow.status_title
                font.pixelSize: 21
                verticalAlignment: Text.AlignVCenter
            }
            PlainText {
                id: detail
                objectName: "statusDetail"
                // The phone's name and its stream settings.
                readonly property bool fromOutside: !connection.notice && MainWindow.phone_present
                y: texts.stackTop + texts.rowHeight + 3
                width: texts.width
                text: connection.notice ? MainWindow.notice_text : MainWindow.status_detail
                color: connection.notice ? Theme.red : Theme.soft
                font.pixelSize: 12
                elide: Text.ElideRight

                TipArea {
                    anchors.fill: parent
                    text: detail.text
                    cut: detail.truncated
                }
            }
        }

        Loader {
            id: soundCard
            objectName: "PhoneSoundCard"
            active: MainWindow.phone_present
            x: item ? (connection.cells[2] || { pos: 0 }).pos : 0
            y: 16
            width: item ? (connection.cells[2] || { size: 0 }).size : 0
            height: 54
            sourceComponent: PhoneSoundCard {}
        }
    }

    // Phone card: name, state tag, then the hint or the figures.
    Card {
        id: phoneCard
        objectName: "phoneCard"
        x: 22 + page.cardsRow[0].pos
        y: page.frame[2].pos
        width: page.cardsRow[0].size
        height: page.frame[2].size
        border.width: 1
        border.color: page.isTwo(MainWindow.phone_card_state) ? Theme.greenBorder : "transparent"

        readonly property real inner: width - 28
        readonly property var column: {
            const list = [{ fixed: 26 }]
            // The hint wraps into the free height and elides its last line there.
            if (hint.item) list.push({ min: 0, pref: 0, stretch: 1 })
            if (figures.item) list.push({ min: (figures.item as Item).implicitHeight, pref: (figures.item as Item).implicitHeight, stretch: 1 })
            if (network.item) list.push({ fixed: 16 })
            return BoxLayout.solve({ length: height, pad_start: 14, pad_end: 12, spacing: 9 }, list)
        }
        // A block's cell, or none while the blocks are still coming.
        function cell(k) { return column[k] || { pos: 0, size: 0 } }
        readonly property var firstRow: {
            const list = [{ fixed: 26 },
                          { min: phoneTitle.implicitWidth, pref: phoneTitle.implicitWidth },
                          { min: 0, pref: phoneName.implicitWidth, stretch: 1 }]
            if (stateTag.item) list.push({ fixed: (stateTag.item as Item).implicitWidth })
            return BoxLayout.solve({ length: inner, spacing: 8 }, list)
        }

        Item {
            objectName: "firstRow"
            x: 14
            y: 14
            width: phoneCard.inner
            height: 26

            IconTile {
                objectName: "badge"
                size: 26
                icon_size: 15
                background: Theme.greenTint
                icon_color: Theme.green
                icon: "M9.5 2.5 H14.5 C15.9 2.5 17 3.6 17 5 V19 C17 20.4 15.9 21.5 14.5 21.5 H9.5 C8.1 21.5 7 20.4 7 19 V5 C7 3.6 8.1 2.5 9.5 2.5 Z M11 18.5 H13"
            }
            SectionLabel {
                id: phoneTitle
                objectName: "phoneTitle"
                x: phoneCard.firstRow[1].pos
                width: phoneCard.firstRow[1].size
                height: 26
                verticalAlignment: Text.AlignVCenter
                text: qsTr("CELULAR")
            }
            TitleText {
                id: phoneName
                objectName: "phoneName"
                x: phoneCard.firstRow[2].pos
                width: phoneCard.firstRow[2].size
                height: 26
                text: MainWindow.phone_card_name
                font.pixelSize: 13
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                // The phone's own name while one is there.
                readonly property bool fromOutside: MainWindow.phone_present

                TipArea {
                    anchors.fill: parent
                    text: phoneName.text
                    cut: phoneName.truncated
                }
            }
            Loader {
                id: stateTag
                objectName: "PhoneStateTag"
                active: MainWindow.thermal_text !== ""
                x: item ? (phoneCard.firstRow[3] || { pos: 0 }).pos : 0
                width: item ? (phoneCard.firstRow[3] || { size: 0 }).size : 0
                height: 26
                sourceComponent: PhoneStateTag {}
            }
        }

        Loader {
            id: hint
            objectName: "PhoneInfoHint"
            active: MainWindow.phone_card_state < 2
            x: 14
            y: item ? phoneCard.cell(1).pos : 0
            width: phoneCard.inner
            height: item ? phoneCard.cell(1).size : 0
            sourceComponent: MutedText {
                objectName: "hintText"
                width: parent.width
                text: MainWindow.phone_card_hint
                wrapMode: Text.WordWrap
                verticalAlignment: Text.AlignVCenter
            }
        }
        Loader {
            id: figures
            objectName: "PhoneInfoCard"
            active: page.isTwo(MainWindow.phone_card_state)
            x: 14
            y: item ? phoneCard.cell(1).pos : 0
            width: phoneCard.inner
            height: item ? phoneCard.cell(1).size : 0
            sourceComponent: PhoneInfoCard {}
        }
        Loader {
            id: network
            objectName: "PhoneNetworkRow"
            active: page.isTwo(MainWindow.phone_card_state) && MainWindow.network_text !== ""
            x: 14
            y: item ? phoneCard.cell(phoneCard.column.length - 1).pos : 0
            width: phoneCard.inner
            height: 16
            sourceComponent: PhoneNetworkRow {}
        }
    }

    // Status lines: PC sound, files, camera and microphone.
    HomeStatusCard {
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
