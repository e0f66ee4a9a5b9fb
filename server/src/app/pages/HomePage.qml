import QtQuick
import Torvi

// The Home page. Each Loader is one of the page's conditional blocks and
// each Repeater one of its lists; the components below are their contents.
Item {
    id: page
    objectName: "HomePage"

    ModelRows { id: activityRows; model: MainWindow.activity_rows }

    Loader {
        objectName: "PairedBadge"
        active: MainWindow.phone_paired
        sourceComponent: pairedBadge
    }
    Loader {
        objectName: "PhoneSoundCard"
        active: MainWindow.phone_present
        sourceComponent: phoneSoundCard
    }
    Loader {
        objectName: "PhoneInfoHint"
        active: MainWindow.phone_card_state < 2
        sourceComponent: phoneInfoHint
    }
    Loader {
        objectName: "PhoneInfoCard"
        active: MainWindow.phone_card_state === 2
        sourceComponent: phoneInfoCard
    }
    Loader {
        objectName: "ActivityEmptyState"
        active: activityRows.count === 0
        sourceComponent: activityEmptyState
    }
    Column {
        objectName: "ActivityList"
        Repeater {
            objectName: "ActivityRows"
            model: MainWindow.activity_rows
            delegate: activityRow
        }
    }

    Component { id: pairedBadge; Item {} }
    Component {
        id: phoneSoundCard
        Item {
            Loader {
                objectName: "SoundRateRow"
                active: MainWindow.streaming
                sourceComponent: soundRateRow
            }
        }
    }
    Component { id: soundRateRow; Item {} }
    Component { id: phoneInfoHint; Item {} }
    Component { id: phoneInfoCard; Item {} }
    Component { id: activityEmptyState; Item {} }
    // One activity line; `model` and `index` are its row.
    Component { id: activityRow; Item { objectName: "ActivityRow" } }
}
