import QtQuick
import Torvi

// The System page's network card: the firewall on the Wi-Fi and on the
// cable's network, and the PC's own internet while the phone's cable is in.
SystemCard {
    id: networkCard

    // The icon of the buttons that ask for the administrator.
    property string shield: ""

    // Only firewalld's rule is read; elsewhere the rows say what they know.
    readonly property string firewallText: MainWindow.firewall_reader === 1 ? qsTr("Nenhum firewall ativo")
                                         : MainWindow.firewall_reader === 2 ? qsTr("Não verificado (só o firewalld é lido)")
                                         : "OK"
    readonly property int firewallTone: MainWindow.firewall_reader === 0 ? 1 : 0

    title: qsTr("REDE E FIREWALL")

    SystemRow {
        objectName: "wifiRow"
        width: parent.width
        height: stacked ? stacked_height : 54
        title: qsTr("Wi-Fi (rede privada)")
        hint: qsTr("Porta 12345 (áudio, controles e arquivos)")

        Item {
            width: wifiTag.width
            height: 54
            Tag {
                id: wifiTag
                objectName: "wifiTag"
                y: 16
                text: MainWindow.wifi_firewall_blocked ? qsTr("Bloqueada") : networkCard.firewallText
                tone: MainWindow.wifi_firewall_blocked ? 2 : networkCard.firewallTone
            }
        }
    }
    SystemRow {
        objectName: "usbRow"
        width: parent.width
        height: stacked ? stacked_height : 54
        title: qsTr("Cabo USB")
        // "All networks" only where firewalld was read and no zone closes the port.
        hint: MainWindow.firewall_attention ? qsTr("O firewall bloqueia a porta na rede do cabo")
            : MainWindow.firewall_reader !== 0 ? qsTr("Porta 12345 pela rede do cabo")
            : MainWindow.wifi_firewall_blocked ? qsTr("Liberado na rede do cabo")
            : qsTr("Liberado em todas as redes")

        Loader {
            objectName: "FirewallAllowButton"
            height: 54
            active: MainWindow.firewall_attention
            sourceComponent: firewallAllowButton
        }
        Loader {
            objectName: "FirewallCond"
            height: 54
            active: !MainWindow.firewall_attention
            sourceComponent: firewallTag
            onLoaded: {
                item.text = Qt.binding(() => networkCard.firewallText)
                item.tone = Qt.binding(() => networkCard.firewallTone)
            }
        }
    }
    Loader {
        objectName: "PcInternetRow"
        width: parent.width
        active: MainWindow.usb_adapter_present
        sourceComponent: pcInternetRow
    }

    Component {
        id: firewallAllowButton
        ActionButton {
            face_height: 38
            text: MainWindow.firewall_applying ? qsTr("Aguardando…") : qsTr("Permitir (administrador)")
            icon: networkCard.shield // qmllint disable unqualified
            enabled: !MainWindow.firewall_applying
            onClicked: MainWindow.allow_firewall()
        }
    }
    Component {
        id: okTag
        Item {
            implicitWidth: tag.width
            Tag { id: tag; y: (parent.height - 22) / 2; text: "OK"; tone: 1 }
        }
    }
    Component {
        id: firewallTag
        Item {
            implicitWidth: tag.width
            property alias text: tag.text
            property alias tone: tag.tone
            Tag { id: tag; objectName: "firewallTag"; y: (parent.height - 22) / 2 }
        }
    }
    Component {
        id: pcInternetRow
        SystemRow {
            height: stacked ? stacked_height : 54
            title: qsTr("Internet do PC")
            hint: MainWindow.usb_adapter_up ? qsTr("O sistema está usando a internet do celular pelo cabo")
                                            : qsTr("O PC usa a própria internet; o cabo fica para o Torvi")

            Loader {
                objectName: "UsePcInternetButton"
                height: 54
                active: MainWindow.usb_adapter_up
                sourceComponent: usePcInternetButton // qmllint disable unqualified
            }
            Loader {
                objectName: "PcInternetCond"
                height: 54
                active: !MainWindow.usb_adapter_up
                sourceComponent: okTag // qmllint disable unqualified
            }
        }
    }
    Component {
        id: usePcInternetButton
        ActionButton {
            face_height: 38
            text: MainWindow.usb_metric_running ? qsTr("Aguardando…") : qsTr("Usar a do PC (administrador)")
            icon: networkCard.shield // qmllint disable unqualified
            enabled: !MainWindow.usb_metric_running
            onClicked: MainWindow.use_pc_internet()
        }
    }
}
