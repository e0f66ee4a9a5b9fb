import QtQuick
import Torvi

// A switch row tied to one of the root's setting flags: the flag drives the
// switch, a click writes the flag and hands the new value to its setter.
// A failure of the worker behind it shows in its subtitle's place.
SwitchRow {
    id: settingRow

    property string key: ""
    // The root's function that takes the new value.
    property string setter: "set_" + key
    property string failure: ""
    property string hint: ""

    subtitle: failure !== "" ? failure : hint
    subtitle_color: failure !== "" ? Theme.red : Theme.muted
    Binding on checked { value: MainWindow[settingRow.key] }
    onToggled: (on) => {
        MainWindow[key] = on
        MainWindow[setter](on)
    }
}
