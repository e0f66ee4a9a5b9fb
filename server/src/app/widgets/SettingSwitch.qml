import QtQuick
import Torvi

// A switch tied to one of the root's setting flags: the flag drives the
// switch, a click writes the flag and hands the new value to its setter.
Switch {
    id: settingSwitch

    property string key: ""
    // The root's function that takes the new value.
    property string setter: "set_" + key

    // A Binding element, not a plain binding: the click's own write would
    // end a plain one, and the refresh's value must still show.
    Binding on checked { value: MainWindow[settingSwitch.key] }
    onToggled: (on) => {
        MainWindow[key] = on
        MainWindow[setter](on)
    }
}
