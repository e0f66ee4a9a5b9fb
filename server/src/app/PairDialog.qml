import QtQuick
import Torvi

// Covers the window while a phone asks to pair: its name, the code to
// compare, the time left, and the two answers.
Rectangle {
    id: dialog

    implicitWidth: MainWindow.width
    implicitHeight: MainWindow.height
    color: Theme.backdrop

    readonly property string code: MainWindow.pairing_code_text
    // A newer request replaces the code in place; a click aimed at the old
    // code must not answer the new one, so both answers wait a moment.
    readonly property bool answering: !hold.running

    // The code the dialog opened with does not count as a change.
    property string _seen
    property bool _ready: false
    // What had the focus before the dialog: it gets it back once the dialog
    // is gone, so the keyboard goes on where it was.
    property Item _return_focus: null
    Component.onCompleted: {
        _seen = code
        _ready = true
        _return_focus = Window.activeFocusItem
        decline.focus_target.forceActiveFocus(Qt.TabFocusReason)
    }
    Component.onDestruction: {
        // Let go first: a window given the focus back would pass it on to
        // the scope's focused child, which is this dialog's button.
        decline.focus_target.focus = false
        confirm.focus_target.focus = false
        const back = _return_focus
        if (back && back.visible && back.enabled) back.forceActiveFocus(Qt.OtherFocusReason)
        else if (Window.contentItem) Window.contentItem.forceActiveFocus(Qt.OtherFocusReason)
    }
    onCodeChanged: {
        if (!_ready || code === _seen) return
        _seen = code
        hold.restart()
    }
    Timer {
        id: hold
        objectName: "hold"
        interval: 1000
    }

    // The keys stay in the dialog: Tab and the arrows go between the two
    // answers, which Space and Return press, the focus starting on the safe
    // one; Escape declines from either.
    Keys.onPressed: (event) => {
        const key = event.key
        if (key === Qt.Key_Escape) {
            if (dialog.answering) MainWindow.answer_pairing(false)
        } else if (key === Qt.Key_Left || key === Qt.Key_Right) {
            (key === Qt.Key_Left ? decline : confirm).focus_target.forceActiveFocus(Qt.TabFocusReason)
        } else if (key !== Qt.Key_Space && key !== Qt.Key_Return && key !== Qt.Key_Enter) {
            return
        }
        event.accepted = true
    }

    function seconds(fraction) {
        const v = fraction * 60
        return v < 0 ? -Math.round(-v) : Math.round(v)
    }

    // Takes every press and hover that the buttons do not.
    MouseArea {
        objectName: "backdropTouch"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
    }

    Rectangle {
        id: card
        objectName: "card"
        x: (dialog.width - 420) / 2
        y: (dialog.height - height) / 2
        width: 420
        // Taller only for a phone name that takes the title's second line.
        height: { const c = BoxLayout.along_constraint({ pad_start: 26, pad_end: 26, spacing: 10 }, rowCells); return Math.max(356, c.min) }
        radius: 26
        color: Theme.dialog
        border.width: 1
        border.color: Theme.accentTintStrong

        readonly property var rowBox: ({ length: height, pad_start: 26, pad_end: 26, spacing: 10, align: "center" })
        readonly property var rowCells: [{ fixed: 58 }, { fixed: title.implicitHeight }, { fixed: codeLine.implicitHeight },
             { fixed: hint.implicitHeight }, { fixed: 46 }, { fixed: 4 }, { fixed: countdown.implicitHeight }]
        readonly property var rows: BoxLayout.solve(rowBox, rowCells)

        Item {
            objectName: "iconRow"
            x: 26
            y: card.rows[0].pos
            width: 368
            height: 58

            IconTile {
                objectName: "tile"
                x: 155
                size: 58
                icon_size: 30
                background: Theme.accentTint
                icon_color: Theme.accent
                icon: "M5 13.5 C5 12.1 6.1 11 7.5 11 H16.5 C17.9 11 19 12.1 19 13.5 V18.5 C19 19.9 17.9 21 16.5 21 H7.5 C6.1 21 5 19.9 5 18.5 Z M8 11 V8 C8 5.8 9.8 4 12 4 C14.2 4 16 5.8 16 8 V11"
            }
        }

        TitleText {
            id: title
            objectName: "title"
            x: 26
            y: card.rows[1].pos
            width: 368
            text: qsTr("{} quer parear").replace("{}", () => MainWindow.pairing_phone_name)
            font.pixelSize: 18
            horizontalAlignment: Text.AlignHCenter
            // A long phone name takes a second line; past it, the tip shows it whole.
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            readonly property bool fromOutside: true

            TipArea {
                anchors.fill: parent
                text: title.text
                cut: title.truncated
            }
        }

        TitleText {
            id: codeLine
            objectName: "code"
            x: 26
            y: card.rows[2].pos
            width: 368
            text: dialog.code
            font.pixelSize: 46
            font.letterSpacing: 5
            horizontalAlignment: Text.AlignHCenter
            clip: true
        }

        PlainText {
            id: hint
            objectName: "hint"
            x: 26
            y: card.rows[3].pos
            width: 368
            text: qsTr("Confirme só se o celular mostra exatamente estes números.")
            font.pointSize: Theme.pt(12.5)
            color: Theme.soft
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }

        Item {
            id: buttonRow
            objectName: "buttonRow"
            x: 26
            y: card.rows[4].pos
            width: 368
            height: 46

            // The two choices weigh the same: one width for both.
            readonly property real buttonWidth: Math.max(decline.implicitWidth, confirm.implicitWidth)
            readonly property var cells: BoxLayout.solve({ length: 368, spacing: 10 },
                [{ pref: buttonWidth, stretch: 1 }, { pref: buttonWidth, stretch: 1 }])

            ActionButton {
                id: decline
                objectName: "decline"
                x: buttonRow.cells[0].pos
                width: buttonRow.cells[0].size
                height: 46
                text: qsTr("Recusar")
                tone: 2
                enabled: dialog.answering
                tab_next: confirm.focus_target
                tab_previous: confirm.focus_target
                onClicked: MainWindow.answer_pairing(false)
            }
            ActionButton {
                id: confirm
                objectName: "confirm"
                x: buttonRow.cells[1].pos
                width: buttonRow.cells[1].size
                height: 46
                text: qsTr("Confirmar")
                tone: 1
                enabled: dialog.answering
                tab_next: decline.focus_target
                tab_previous: decline.focus_target
                onClicked: MainWindow.answer_pairing(true)
            }
        }

        ProgressBar {
            objectName: "timeBar"
            x: 26
            y: card.rows[5].pos
            width: 368
            height: 4
            value: MainWindow.pairing_time_left
        }

        PlainText {
            id: countdown
            objectName: "countdown"
            x: 26
            y: card.rows[6].pos
            width: 368
            text: qsTr("Expira em {} s").replace("{}", dialog.seconds(MainWindow.pairing_time_left))
            font.pointSize: Theme.pt(11.5)
            color: Theme.soft
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
