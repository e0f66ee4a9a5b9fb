import QtQuick
import Torvi

// The window's left column: the brand, the seven page entries, the update
// banner, the server switch card and the version line. Its height is the
// window's.
Rectangle {
    id: sidebar
    objectName: "sidebar"
    width: 212
    color: Theme.sidebar

    // Set by the window: the entries' count badge and whether the update
    // banner shows.
    property Component marker: null
    property bool bannerShown: false

    Item {
        objectName: "brandRow"
        x: 12
        y: 18
        width: 188
        height: 52

        Image {
            objectName: "logo"
            x: 8
            y: 2
            width: 30
            height: 30
            source: "assets/logo.png"
            fillMode: Image.PreserveAspectFit
            smooth: true
            mipmap: true
            Accessible.role: Accessible.Graphic
        }

        Item {
            objectName: "brandColumn"
            x: 48
            width: 140
            height: 36

            TitleText {
                id: brandWord
                objectName: "brandWord"
                y: (36 - brandWord.implicitHeight - brandSubtitle.implicitHeight) / 2
                width: 140
                text: "TORVI"
                font.pixelSize: 17
                font.letterSpacing: 5
            }
            PlainText {
                id: brandSubtitle
                objectName: "brandSubtitle"
                y: brandWord.y + brandWord.implicitHeight
                width: 140
                text: "SERVER"
                font.pointSize: Theme.pt(10.5)
                font.letterSpacing: 2
                color: Theme.muted
            }
        }
    }

    Repeater {
        model: [
            { label: QT_TR_NOOP("Início"), page: Pages.Home, nav: "nav_home",
              icon: "M3 11 L12 4 L21 11 M5 10 V20 H19 V10" },
            { label: QT_TR_NOOP("Mensagens"), page: Pages.Messages, nav: "nav_messages",
              icon: "M4 5 H20 C21.1 5 22 5.9 22 7 V15 C22 16.1 21.1 17 20 17 H9 L4 21 V17 C2.9 17 2 16.1 2 15 V7 C2 5.9 2.9 5 4 5 Z M7 10 H17 M7 13 H13" },
            { label: QT_TR_NOOP("Arquivos"), page: Pages.Files, nav: "nav_files",
              icon: "M3 7 C3 5.9 3.9 5 5 5 H9 L11 7 H19 C20.1 7 21 7.9 21 9 V18 C21 19.1 20.1 20 19 20 H5 C3.9 20 3 19.1 3 18 Z" },
            { label: QT_TR_NOOP("Celular"), page: Pages.Phone, nav: "nav_phone",
              icon: "M9.5 2.5 H14.5 C15.9 2.5 17 3.6 17 5 V19 C17 20.4 15.9 21.5 14.5 21.5 H9.5 C8.1 21.5 7 20.4 7 19 V5 C7 3.6 8.1 2.5 9.5 2.5 Z M11 18.5 H13" },
            { label: QT_TR_NOOP("Recursos"), page: Pages.Features, nav: "nav_features",
              icon: "M3 3 H10 V10 H3 Z M14 3 H21 V10 H14 Z M3 14 H10 V21 H3 Z M14 14 H21 V21 H14 Z" },
            { label: QT_TR_NOOP("Sistema"), page: Pages.System, nav: "nav_system",
              icon: "M15 12 A3 3 0 1 1 9 12 A3 3 0 1 1 15 12 Z M12 2 V5 M12 19 V22 M2 12 H5 M19 12 H22 M4.9 4.9 L7 7 M17 17 L19.1 19.1 M4.9 19.1 L7 17 M17 7 L19.1 4.9" },
            { label: QT_TR_NOOP("Sobre"), page: Pages.About, nav: "nav_about",
              icon: "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12 Z M12 11 V17 M12 7.6 V7.5" }
        ]

        NavEntry {
            required property int index
            required property var modelData
            objectName: "entry" + index
            x: 12
            y: 74 + 46 * index
            label: qsTr(modelData.label)
            iconCommands: modelData.icon
            pageValue: modelData.page
            count: index === 1 ? MainWindow.messages_badge : index === 2 ? MainWindow.files_badge : 0
            marker: sidebar.marker // qmllint disable unqualified
            onActivated: MainWindow[modelData.nav]()
        }
    }

    Item {
        objectName: "spacer"
        x: 12
        y: 396
        width: 188
        height: Math.max(0, sidebar.height - (sidebar.bannerShown ? 490 : 440) - footerCard.height)
    }

    Loader {
        objectName: "updateBanner"
        active: sidebar.bannerShown
        x: 12
        y: sidebar.height - 90 - footerCard.height
        width: 188
        height: 46
        sourceComponent: UpdateBanner {}
    }

    Rectangle {
        id: footerCard
        objectName: "footerCard"
        x: 12
        y: sidebar.height - 40 - height
        width: 188
        height: 12 + serverRow.height + 6 + cardNote.height + 12
        radius: 16
        color: Theme.card

        Item {
            id: serverRow
            objectName: "serverRow"
            x: 12
            y: 12
            width: 164
            height: Math.max(9, serverLabel.implicitHeight, 22)

            Item {
                objectName: "dotHolder"
                width: 9
                height: serverRow.height

                Rectangle {
                    objectName: "statusDot"
                    y: (serverRow.height - 9) / 2
                    width: 9
                    height: 9
                    radius: 5
                    color: MainWindow.server_on ? Theme.green : Theme.dim
                }
            }

            PlainText {
                id: serverLabel
                objectName: "serverLabel"
                x: 17
                // Up to the switch; a longer state takes a second line.
                width: 126 - 8 - 17
                height: serverRow.height
                text: MainWindow.server_on ? qsTr("Servidor ligado") : qsTr("Servidor desligado")
                font.pointSize: Theme.pt(12.5)
                font.weight: Font.DemiBold
                color: Theme.text
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
            }

            Item {
                objectName: "switchHolder"
                x: 126
                width: 38
                height: serverRow.height

                // Mirrors server_on until the first click, which assigns
                // `checked` and so ends the binding: from then on the
                // switch follows its own clicks.
                Switch {
                    objectName: "serverSwitch"
                    y: (serverRow.height - 22) / 2
                    checked: MainWindow.server_on
                    onToggled: on => MainWindow.server_switch_toggled(on)
                }
            }
        }

        MutedText {
            id: cardNote
            objectName: "cardNote"
            x: 12
            y: 12 + serverRow.height + 6
            width: 164
            text: MainWindow.tray_available ? qsTr("Fechar a janela deixa o Torvi na bandeja")
                                            : qsTr("Fechar a janela minimiza o Torvi")
            font.pointSize: Theme.pt(11)
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            clip: true
        }
    }

    PlainText {
        objectName: "statusLine"
        x: 12
        y: sidebar.height - 36
        width: 188
        height: 22
        text: MainWindow.server_version_text
        font.pointSize: Theme.pt(11)
        color: Theme.dim
        verticalAlignment: Text.AlignVCenter
    }
}
