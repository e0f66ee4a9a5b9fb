import QtQuick
import Torvi

// The Features page. Each Loader is one of the page's conditional blocks;
// the components below are their contents.
Item {
    id: page
    objectName: "FeaturesPage"

    Loader {
        objectName: "Install32Button"
        active: MainWindow.webcam_registration_known
        sourceComponent: install32Button
    }
    Loader {
        objectName: "InstallMicButton"
        active: MainWindow.mic_cable_missing
        sourceComponent: installMicButton
    }
    Loader {
        objectName: "SoundSettingsButton"
        active: !MainWindow.mic_cable_missing
        sourceComponent: soundSettingsButton
    }
    Loader {
        objectName: "AskPhoneButton"
        active: !MainWindow.phone_screen_open
        sourceComponent: askPhoneButton
    }
    Loader {
        objectName: "CloseMirrorButton"
        active: MainWindow.phone_screen_open
        sourceComponent: closeMirrorButton
    }
    Loader {
        objectName: "DdcHint"
        active: !MainWindow.brightness_available
        sourceComponent: ddcHint
    }

    Component { id: install32Button; Item {} }
    Component { id: installMicButton; Item {} }
    Component { id: soundSettingsButton; Item {} }
    Component { id: askPhoneButton; Item {} }
    Component { id: closeMirrorButton; Item {} }
    Component { id: ddcHint; Item {} }
}
