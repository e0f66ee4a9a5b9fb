import QtQuick
import Torvi

// One entry of the phone folder; `model` and `index` come from the Repeater.
// A folder can hold thousands of entries: every row exists, but what it draws
// is built only while `near` (the listing keeps it true around its view).
Item {
    id: row
    objectName: "PhoneEntryRow"

    required property var model
    required property int index

    readonly property string name: model.name ?? ""
    readonly property bool isDir: model.is_dir ?? false
    property bool near: true

    // A click names the entry it showed and the listing it came from, so a
    // listing replaced since the last refresh opens nothing.
    function openEntry() { MainWindow.open_phone_entry(row.index, row.name, MainWindow.phone_folder_revision) } // qmllint disable type
    function fetch(open) { MainWindow.fetch_phone_file(row.index, open, row.name, MainWindow.phone_folder_revision) } // qmllint disable type

    height: 38

    // Qt 6.4's qmllint takes an id read across a Component for an unqualified
    // name, and its Loader refuses bound components: the body reads the row by id.
    // qmllint disable unqualified
    Loader {
        objectName: "PhoneEntryBody"
        active: row.near
        width: row.width
        height: 38
        sourceComponent: FileRowGround {
            lit: touch.containsMouse

            // The listing is one Tab stop, its first row; Up and Down go
            // row by row, Right into a file's buttons.
            Pressable {
                id: touch
                objectName: "rowTouch"
                anchors.fill: parent
                group: "phoneEntries"
                list_row: true
                first_row: row.index === 0
                row_item: row
                arrow_right: actionsLoader.item ? (actionsLoader.item as PhoneFileActions).first_touch : null
                pointing: row.isDir
                ring.inset: 0
                ring.corner: 8
                onActivated: if (row.isDir) row.openEntry()
            }

            Icon {
                objectName: "entryIcon"
                x: 6
                y: 10.5
                width: 17
                height: 17
                color: row.isDir ? Theme.amber : Theme.icon
                commands: row.isDir
                    ? "M3 7 C3 5.9 3.9 5 5 5 H9 L11 7 H19 C20.1 7 21 7.9 21 9 V18 C21 19.1 20.1 20 19 20 H5 C3.9 20 3 19.1 3 18 Z"
                    : "M6 3 H14 L19 8 V21 H6 Z M14 3 V8 H19"
            }
            Tip {
                text: nameText.text
                shown: nameText.truncated && (touch.containsMouse || touch.activeFocus)
            }
            FileRowName {
                id: nameText
                objectName: "nameText"
                x: 35
                width: Math.max(0, row.width - 393)
                height: 38
                text: row.name
            }
            FileRowFigure {
                objectName: "sizeText"
                x: row.width - 346
                width: 74
                height: 38
                text: row.model.size_text ?? ""
            }
            FileRowFigure {
                objectName: "dateText"
                x: row.width - 260
                width: 92
                height: 38
                text: row.model.date_text ?? ""
                color: Theme.dim
            }

            // Above the row's touch area, so the buttons take their own clicks.
            Loader {
                id: actionsLoader
                objectName: "PhoneFileActions"
                active: !row.isDir
                x: row.width - 156
                width: 150
                height: 38
                sourceComponent: PhoneFileActions {
                    row_hovered: touch.containsMouse
                    row_touch: touch
                    onOpen: row.fetch(true)
                    onDownload: row.fetch(false)
                }
            }
            Loader {
                objectName: "PhoneFolderSpacer"
                active: row.isDir
                x: row.width - 156
                width: 150
                height: 38
                sourceComponent: Item {}
            }
        }
    }
    // qmllint enable unqualified
}
