import QtQuick
import Torvi

// The Files page: a header with the title, a note by tab and the two tabs,
// and below it the body of the selected tab.
Item {
    id: page
    objectName: "FilesPage"

    readonly property real rowWidth: width - 44
    // The answer to the page's last click takes a line under the body, so
    // that nothing the user is about to click moves when it shows.
    readonly property real bodyY: 68
    readonly property real answerRoom: answerLine.visible ? answerLine.implicitHeight + 8 : 0
    readonly property real bodyHeight: Math.max(0, height - bodyY - 20 - answerRoom)

    Item {
        id: header
        objectName: "filesHeader"
        x: 22
        y: 20
        width: page.rowWidth
        height: 34

        TextMetrics { id: noteEllipsis; font: note.font; text: "…" }

        // Only the note gives or takes width: the title keeps its own, the bar 236.
        readonly property var cells: BoxLayout.solve({ length: width, spacing: 12 }, [
            { min: title.implicitWidth, pref: title.implicitWidth },
            { min: Math.min(note.implicitWidth, noteEllipsis.advanceWidth), pref: note.implicitWidth, stretch: 1 },
            { fixed: 236 }
        ])

        TitleText {
            id: title
            objectName: "filesTitle"
            x: header.cells[0].pos
            width: header.cells[0].size
            height: 34
            text: qsTr("Arquivos")
            font.pixelSize: 21
            verticalAlignment: Text.AlignVCenter
        }

        MutedText {
            id: note
            objectName: "filesNote"
            x: header.cells[1].pos
            width: header.cells[1].size
            height: 34
            verticalAlignment: Text.AlignVCenter
            // Two lines fit the header's height.
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            text: MainWindow.files_tab === Pages.OnPc
                ? qsTr("Criptografado com a chave do pareamento · conferido por SHA-256 · retoma se a conexão cair")
                : qsTr("Só leitura: abra ou baixe; o celular decide o que o PC pode ver")
        }

        Rectangle {
            id: bar
            objectName: "filesTabBar"
            x: header.cells[2].pos
            width: 236
            height: 32
            radius: 16
            color: Theme.tile

            TextMetrics { id: tabEllipsis; font: pcLabel.font; text: "…" }

            // Neither tab stretches, so the spare width goes to both in halves.
            readonly property var cells: BoxLayout.solve({ length: 236, pad_start: 3, pad_end: 3, spacing: 3 }, [
                { min: Math.min(pcLabel.implicitWidth, tabEllipsis.advanceWidth), pref: pcLabel.implicitWidth },
                { min: Math.min(phoneLabel.implicitWidth, tabEllipsis.advanceWidth), pref: phoneLabel.implicitWidth }
            ])

            Rectangle {
                id: pcTab
                objectName: "pcTab"
                readonly property bool selected: MainWindow.files_tab === Pages.OnPc
                x: bar.cells[0].pos
                y: 3
                width: bar.cells[0].size
                height: 26
                radius: 13
                color: selected ? Theme.raised : pcTouch.containsMouse ? Theme.card : "transparent"

                PlainText {
                    id: pcLabel
                    objectName: "pcTabLabel"
                    x: (pcTab.width - width) / 2
                    y: (26 - height) / 2
                    width: implicitWidth
                    height: implicitHeight
                    text: qsTr("Neste PC")
                    color: pcTab.selected ? Theme.text : Theme.muted
                    font.pointSize: Theme.pt(12.5)
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                }
                Pressable {
                    id: pcTouch
                    objectName: "pcTabTouch"
                    anchors.fill: parent
                    ring.corner: 13
                    onActivated: MainWindow.files_tab = Pages.OnPc
                }
            }

            Rectangle {
                id: phoneTab
                objectName: "phoneTab"
                readonly property bool selected: MainWindow.files_tab === Pages.OnPhone
                x: bar.cells[1].pos
                y: 3
                width: bar.cells[1].size
                height: 26
                radius: 13
                color: selected ? Theme.raised : phoneTouch.containsMouse ? Theme.card : "transparent"

                PlainText {
                    id: phoneLabel
                    objectName: "phoneTabLabel"
                    x: (phoneTab.width - width) / 2
                    y: (26 - height) / 2
                    width: implicitWidth
                    height: implicitHeight
                    text: qsTr("No celular")
                    color: phoneTab.selected ? Theme.text : Theme.muted
                    font.pointSize: Theme.pt(12.5)
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                }
                // Also on the selected tab: a second click asks for the listing again.
                Pressable {
                    id: phoneTouch
                    objectName: "phoneTabTouch"
                    anchors.fill: parent
                    ring.corner: 13
                    onActivated: {
                        MainWindow.files_tab = Pages.OnPhone
                        MainWindow.open_phone_browser()
                    }
                }
            }
        }
    }

    AnswerLine {
        id: answerLine
        objectName: "filesAnswer"
        x: 22
        y: page.bodyY + page.bodyHeight + 8
        width: page.rowWidth
        answer: MainWindow.files_answer
        ok: MainWindow.files_answer_ok
    }

    Loader {
        objectName: "FilesPcTab"
        active: MainWindow.files_tab === Pages.OnPc
        x: 22
        y: page.bodyY
        width: page.rowWidth
        height: page.bodyHeight
        sourceComponent: FilesPcTab {}
    }
    Loader {
        objectName: "PhoneBrowser"
        active: MainWindow.files_tab === Pages.OnPhone
        x: 22
        y: page.bodyY
        width: page.rowWidth
        height: page.bodyHeight
        sourceComponent: PhoneBrowser {}
    }
}
