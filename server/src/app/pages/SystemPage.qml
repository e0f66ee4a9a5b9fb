import QtQuick
import Torvi

// The System page. Each Loader is one of the page's conditional blocks; the
// components below are their contents.
Item {
    id: page
    objectName: "SystemPage"

    Loader {
        objectName: "FirewallAllowButton"
        active: MainWindow.firewall_attention
        sourceComponent: firewallAllowButton
    }
    Loader {
        objectName: "PcInternetRow"
        active: MainWindow.usb_adapter_present
        sourceComponent: pcInternetRow
    }
    Loader {
        objectName: "LatencyReduceButton"
        active: MainWindow.latency_card_state === 1
        sourceComponent: latencyReduceButton
    }
    Loader {
        objectName: "LatencyRestoreButton"
        active: MainWindow.latency_card_state === 2
        sourceComponent: latencyRestoreButton
    }
    Loader {
        objectName: "LatencyCond"
        active: MainWindow.latency_card_state === 0
        sourceComponent: latencyCond
    }

    Component { id: firewallAllowButton; Item {} }
    Component {
        id: pcInternetRow
        Item {
            Loader {
                objectName: "UsePcInternetButton"
                active: MainWindow.usb_adapter_up
                sourceComponent: usePcInternetButton
            }
            Loader {
                objectName: "PcInternetCond"
                active: !MainWindow.usb_adapter_up
                sourceComponent: pcInternetCond
            }
        }
    }
    Component { id: usePcInternetButton; Item {} }
    Component { id: pcInternetCond; Item {} }
    Component { id: latencyReduceButton; Item {} }
    Component { id: latencyRestoreButton; Item {} }
    Component { id: latencyCond; Item {} }
}
