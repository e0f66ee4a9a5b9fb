import QtQuick
import Torvi

// The "No celular" tab: the phone's folders, read-only.
Card {
    id: browser

    // The folder under the phone's internal storage: a phone may name it
    // from the file system's root ("/storage/emulated/0/DCIM"), which the
    // path line already says.
    readonly property string folder: MainWindow.phone_folder_path
        .replace(/^\/(storage\/emulated\/[0-9]+|sdcard)(?=\/|$)/, "").replace(/^\/+|\/+$/g, "")
    readonly property bool can_go_up: folder !== "" && !MainWindow.phone_folder_loading
    readonly property real contentWidth: width - 28

    ModelRows { id: entryRows; model: MainWindow.phone_folder_rows }

    // Fills the one "{}" of the translated text with the path as stored; the
    // path itself is never read as a template.
    function pathLine(path) {
        if (path === "") return qsTr("Armazenamento interno")
        const t = qsTr("Armazenamento interno / {}")
        const at = t.indexOf("{}")
        return at < 0 ? t : t.slice(0, at) + path + t.slice(at + 2)
    }

    readonly property real listY: 14 + 38 + 8 + (summaryLoader.item ? (summaryLoader.item as Item).implicitHeight + 8 : 0)
    // Under the list, so that rows never move when a download ends.
    readonly property real downloadLineHeight: downloadLoader.item ? (downloadLoader.item as Item).implicitHeight + 8 : 0

    Item {
        id: toolbar
        objectName: "phoneToolbar"
        x: 14
        y: 14
        width: browser.contentWidth
        height: 38

        readonly property var cells: BoxLayout.solve({ length: width, spacing: 8 }, [
            { min: upButton.implicitWidth, pref: upButton.implicitWidth },
            { min: 0, pref: 0, stretch: 1 },
            { min: reloadButton.implicitWidth, pref: reloadButton.implicitWidth }
        ])

        ActionButton {
            id: upButton
            objectName: "upButton"
            x: toolbar.cells[0].pos
            width: toolbar.cells[0].size
            height: 38
            icon: "M12 19 V5 M6 11 L12 5 L18 11"
            text: qsTr("Acima")
            enabled: browser.can_go_up
            onClicked: MainWindow.phone_folder_up()
        }

        Rectangle {
            objectName: "pathBox"
            x: toolbar.cells[1].pos
            width: toolbar.cells[1].size
            height: 38
            radius: 12
            color: Theme.tile

            Icon {
                x: 12
                y: 11
                width: 16
                height: 16
                color: Theme.accent
                commands: "M9.5 2.5 H14.5 C15.9 2.5 17 3.6 17 5 V19 C17 20.4 15.9 21.5 14.5 21.5 H9.5 C8.1 21.5 7 20.4 7 19 V5 C7 3.6 8.1 2.5 9.5 2.5 Z M11 18.5 H13"
            }
            PlainText {
                id: pathText
                objectName: "pathText"
                x: 36
                width: Math.max(0, parent.width - 48)
                height: 38
                text: browser.pathLine(browser.folder)
                color: Theme.text
                font.pixelSize: 13
                font.weight: Font.DemiBold
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight

                TipArea {
                    anchors.fill: parent
                    text: pathText.text
                    cut: pathText.truncated
                }
            }
        }

        ActionButton {
            id: reloadButton
            objectName: "reloadButton"
            x: toolbar.cells[2].pos
            width: toolbar.cells[2].size
            height: 38
            icon: "M20 11 A8 8 0 1 0 18 17 M20 5 V11 H14"
            text: qsTr("Recarregar")
            // Nothing to ask while no phone is there.
            enabled: !MainWindow.phone_folder_loading && MainWindow.phone_present
            onClicked: MainWindow.reload_phone_folder()
        }
    }

    Loader {
        id: summaryLoader
        objectName: "FolderSummaryLine"
        active: MainWindow.phone_folder_summary !== ""
        x: 14
        y: 60
        width: browser.contentWidth
        sourceComponent: PlainText {
            objectName: "summaryText"
            width: parent.width
            text: MainWindow.phone_folder_summary
            wrapMode: Text.WordWrap
            color: MainWindow.phone_folder_failed ? Theme.red : Theme.muted
            font.pixelSize: 12
        }
    }

    // What the last download came to, so the tab does not fall silent
    // when one ends.
    Loader {
        id: downloadLoader
        objectName: "LastDownloadLine"
        active: MainWindow.last_download_text !== ""
        x: 14
        y: browser.height - 6 - (item ? (item as Item).implicitHeight : 0)
        width: browser.contentWidth
        sourceComponent: PlainText {
            objectName: "lastDownloadText"
            width: parent.width
            text: (MainWindow.last_download_ok ? "✓ " : "✗ ") + MainWindow.last_download_text
            elide: Text.ElideRight
            color: MainWindow.last_download_ok ? Theme.green : Theme.red
            font.pixelSize: 12
        }
    }

    Flickable {
        id: listing
        objectName: "phoneListing"
        x: 14
        y: browser.listY
        width: browser.contentWidth
        height: Math.max(0, browser.height - browser.listY - 6 - browser.downloadLineHeight)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: width
        contentHeight: 38 * entryRows.count

        // Rows draw from a screen above the view to a screen below it, the
        // bounds moving in steps of eight rows, so scrolling wakes the rows'
        // bindings only every eight rows.
        readonly property int screenRows: Math.ceil(height / 38)
        readonly property int nearFirst: Math.floor(contentY / 38 / 8) * 8 - screenRows
        readonly property int nearLast: (Math.floor((contentY + height) / 38 / 8) + 1) * 8 + screenRows

        // Rows at fixed places: no positioner pass over thousands of rows.
        Item {
            objectName: "PhoneEntryList"
            width: listing.width
            height: listing.contentHeight
            Repeater {
                objectName: "PhoneEntryRows"
                model: MainWindow.phone_folder_rows
                delegate: PhoneEntryRow {
                    y: 38 * index
                    width: parent.width
                    near: index >= listing.nearFirst && index <= listing.nearLast // qmllint disable unqualified
                }
            }
        }
    }
}
