import QtQuick
import Torvi

// The Files page. Each Loader is one of the page's conditional blocks and
// each Repeater one of its lists; the components below are their contents.
Item {
    id: page
    objectName: "FilesPage"

    Loader {
        objectName: "FilesPcTab"
        active: MainWindow.files_tab === 0
        sourceComponent: filesPcTab
    }
    Loader {
        objectName: "PhoneBrowser"
        active: MainWindow.files_tab === 1
        sourceComponent: phoneBrowser
    }

    Component {
        id: filesPcTab
        Item {
            ModelRows { id: historyRows; model: MainWindow.history_rows }

            Loader {
                objectName: "TransferProgressRow"
                active: MainWindow.transfer_active
                sourceComponent: transferProgressRow
            }
            Loader {
                objectName: "TransferProgressBar"
                active: MainWindow.transfer_active
                sourceComponent: transferProgressBar
            }
            Loader {
                objectName: "ReceivedFolderReset"
                active: MainWindow.recv_dir_custom
                sourceComponent: receivedFolderReset
            }
            Loader {
                objectName: "HistoryEmptyState"
                active: historyRows.count === 0
                sourceComponent: historyEmptyState
            }
            Column {
                objectName: "HistoryList"
                Repeater {
                    objectName: "HistoryRows"
                    model: MainWindow.history_rows
                    delegate: transferHistoryRow
                }
            }
        }
    }
    Component { id: transferProgressRow; Item {} }
    Component { id: transferProgressBar; Item {} }
    Component { id: receivedFolderReset; Item {} }
    Component { id: historyEmptyState; Item {} }
    // One history entry; `model` and `index` are its row.
    Component { id: transferHistoryRow; Item { objectName: "TransferHistoryRow" } }

    Component {
        id: phoneBrowser
        Item {
            Column {
                objectName: "PhoneEntryList"
                Repeater {
                    objectName: "PhoneEntryRows"
                    model: MainWindow.phone_folder_rows
                    delegate: phoneEntryRow
                }
            }
        }
    }
    // One entry of the phone folder; `model` and `index` are its row.
    Component { id: phoneEntryRow; Item { objectName: "PhoneEntryRow" } }
}
