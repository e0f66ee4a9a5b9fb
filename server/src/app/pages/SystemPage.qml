import QtQuick
import Torvi

// The System page. Each Loader is one of the page's conditional blocks; the
// components below are their contents. The page needs more height than the
// window has at its smallest sizes, so it scrolls.
Item {
    id: page
    objectName: "SystemPage"

    readonly property string shield: "M12 3 L20 6 V12 C20 16.5 16.5 20 12 21 C7.5 20 4 16.5 4 12 V6 Z M9 12 L11 14 L15 10"
    readonly property string downloadArrow: "M12 3 V15 M7 10 L12 15 L17 10 M5 21 H19"
    // The row whose button was clicked last: the page's answer is shown there.
    property string answeredRow: ""

    // Fills the "{}" of a translated template in order; a "{}" inside a
    // filled value stays as it is.
    function fill(template, values) {
        const parts = template.split("{}")
        let out = parts[0]
        for (let i = 1; i < parts.length; ++i)
            out += (i - 1 < values.length ? String(values[i - 1]) : "{}") + parts[i]
        return out
    }

    // Half away from zero.
    function percent(fraction) {
        const v = fraction * 100
        return v < 0 ? -Math.round(-v) : Math.round(v)
    }

    readonly property string serverStatus: MainWindow.update_status_text !== ""
        ? fill(qsTr("Falha: {}"), [MainWindow.update_status_text])
        : MainWindow.update_downloading
        ? fill(qsTr("Baixando {} · {}%"), [MainWindow.update_version, percent(MainWindow.update_progress)])
        : MainWindow.update_version !== ""
        ? fill(MainWindow.installed_by_setup ? qsTr("{} disponível") : qsTr("{} disponível · baixe no site"),
               [MainWindow.update_version])
        : !AboutInfo.updates_configured
        ? fill(qsTr("{} · sem endereço para buscar atualizações"), [MainWindow.version_text])
        : MainWindow.update_check_failed
        ? fill(qsTr("{} · a busca por atualizações falhou"), [MainWindow.version_text])
        : !MainWindow.update_checked
        ? fill(qsTr("{} · ainda não verificado"), [MainWindow.version_text])
        : fill(qsTr("{} · em dia"), [MainWindow.version_text])

    readonly property string recordsText: Math.abs(MainWindow.phone_log_count) < 0.000001
        ? qsTr("Chegam sozinhos quando o celular registra um problema")
        : fill(qsTr("{} guardado(s), cada um com o log do PC"), [MainWindow.phone_log_count])

    // Each column starts from its preferred width and takes half of what is
    // left over (or gives up half of what is missing).
    readonly property var columns: BoxLayout.solve({ length: width - 44, spacing: 12 }, [
        { min: 0, pref: Math.max(startupCard.implicitWidth, networkCard.implicitWidth), stretch: 1 },
        { min: 0, pref: Math.max(latencyCard.implicitWidth, versionsCard.implicitWidth, supportCard.implicitWidth),
          stretch: 1 }
    ])
    readonly property real leftWidth: columns[0].size
    readonly property real rightX: columns[1].pos
    readonly property real rightWidth: columns[1].size
    readonly property real leftMinimum: startupCard.height + 12 + networkCard.content_height
    readonly property real rightMinimum: latencyCard.height + 12 + versionsCard.height + 12
        + supportCard.content_height
    readonly property real bodyHeight: Math.max(height - 88, leftMinimum, rightMinimum)

    // The title stays while the cards scroll under it.
    PageHeader {
        objectName: "header"
        x: 22
        y: 20
        width: page.width - 44
        title: qsTr("Sistema")
        subtitle: ""
    }

    Flickable {
        id: scroller
        objectName: "scroller"
        anchors.fill: parent
        anchors.topMargin: 68
        clip: true
        contentWidth: width
        contentHeight: page.bodyHeight + 20
        flickableDirection: Flickable.VerticalFlick
        // Dragging must not pan the page: its switches and buttons take the pointer.
        interactive: false
        boundsBehavior: Flickable.StopAtBounds

        Item {
            id: body
            objectName: "body"
            x: 22
            y: 0
            width: page.width - 44
            height: page.bodyHeight

            StartupCard {
                id: startupCard
                objectName: "startupCard"
                width: page.leftWidth
                height: content_height
            }

            NetworkCard {
                id: networkCard
                objectName: "networkCard"
                y: startupCard.height + 12
                width: page.leftWidth
                height: body.height - y
                shield: page.shield
            }

            LatencyCard {
                id: latencyCard
                objectName: "latencyCard"
                x: page.rightX
                width: page.rightWidth
                height: content_height
                shield: page.shield
            }

            SystemCard {
                id: versionsCard
                objectName: "versionsCard"
                x: page.rightX
                y: latencyCard.height + 12
                width: page.rightWidth
                height: content_height
                title: qsTr("VERSÕES")

                SystemRow {
                    objectName: "serverVersionRow"
                    width: parent.width
                    height: stacked ? stacked_height : 54
                    spacing: 0
                    title: qsTr("Servidor")
                    hint: page.serverStatus
                    hint_color: MainWindow.update_status_text !== "" ? Theme.red : Theme.muted

                    Loader {
                        objectName: "VersionsCond"
                        height: 54
                        active: MainWindow.update_version === ""
                        sourceComponent: versionsCond
                    }
                    Loader {
                        objectName: "UpdateButton"
                        height: 54
                        active: MainWindow.update_version !== ""
                        sourceComponent: updateButton
                    }
                }
                SystemRow {
                    objectName: "phoneAppRow"
                    width: parent.width
                    height: stacked ? stacked_height : 54
                    spacing: 8
                    title: qsTr("App no celular")
                    hint: MainWindow.phone_app_update_text

                    Item {
                        width: phoneAppTag.width
                        height: 54
                        Tag {
                            id: phoneAppTag
                            objectName: "phoneAppTag"
                            y: 16
                            text: MainWindow.phone_app_version !== "" ? MainWindow.phone_app_version : "—"
                            tone: MainWindow.phone_app_update_ready ? 2 : MainWindow.phone_app_version !== "" ? 1 : 0
                        }
                    }
                }
            }

            SystemCard {
                id: supportCard
                objectName: "supportCard"
                x: page.rightX
                y: versionsCard.y + versionsCard.height + 12
                width: page.rightWidth
                height: body.height - y
                title: qsTr("SUPORTE")

                SystemRow {
                    objectName: "scriptRow"
                    width: parent.width
                    height: stacked ? stacked_height : Math.max(54, text_height + 6)
                    title: qsTr("Avisos no celular por script")
                    hint: qsTr("torvi-server --notify \"Título\" \"texto\"")
                    // A greyed "Testar" says what it waits for.
                    note: !MainWindow.phone_present ? qsTr("Precisa do celular e do som do PC")
                        : !MainWindow.streaming ? qsTr("Precisa do som do PC ligado") : ""
                    note_name: "TestReasonLine"
                    answer: page.answeredRow === "script" ? MainWindow.system_answer : ""
                    answer_ok: MainWindow.system_answer_ok

                    ActionButton {
                        objectName: "testButton"
                        height: 54
                        face_height: 38
                        text: qsTr("Testar")
                        icon: "M6 16 V11 C6 7.7 8.7 5 12 5 C15.3 5 18 7.7 18 11 V16 L19.5 18 H4.5 Z M10 21 H14"
                        enabled: MainWindow.phone_present && MainWindow.streaming
                        onClicked: {
                            page.answeredRow = "script"
                            MainWindow.send_test_notification()
                        }
                    }
                }
                SystemRow {
                    objectName: "recordsRow"
                    width: parent.width
                    height: stacked ? stacked_height : Math.max(54, text_height + 6)
                    title: qsTr("Registros do celular")
                    hint: page.recordsText
                    answer: page.answeredRow === "records" ? MainWindow.system_answer : ""
                    answer_ok: MainWindow.system_answer_ok

                    ActionButton {
                        objectName: "recordsButton"
                        height: 54
                        face_height: 38
                        text: qsTr("Abrir")
                        icon: "M3 7 C3 5.9 3.9 5 5 5 H9 L11 7 H19 C20.1 7 21 7.9 21 9 V18 C21 19.1 20.1 20 19 20 H5 C3.9 20 3 19.1 3 18 Z"
                        onClicked: {
                            page.answeredRow = "records"
                            MainWindow.open_document(2)
                        }
                    }
                }
                SystemRow {
                    objectName: "diagnosticsRow"
                    width: parent.width
                    height: stacked ? stacked_height : Math.max(54, text_height + 6)
                    title: qsTr("Diagnóstico do PC")
                    hint: MainWindow.diagnostics_hint
                    answer: page.answeredRow === "diagnostics" ? MainWindow.system_answer : ""
                    answer_ok: MainWindow.system_answer_ok

                    ActionButton {
                        objectName: "diagnosticsButton"
                        height: 54
                        face_height: 38
                        text: qsTr("Salvar")
                        icon: page.downloadArrow
                        onClicked: {
                            page.answeredRow = "diagnostics"
                            MainWindow.save_diagnostics()
                        }
                    }
                }
                SystemRow {
                    objectName: "quitRow"
                    width: parent.width
                    height: stacked ? stacked_height : 54
                    title: qsTr("Encerrar o Torvi")
                    hint: MainWindow.tray_available ? qsTr("Fecha o servidor e a bandeja") : qsTr("Fecha o servidor")

                    ActionButton {
                        objectName: "quitButton"
                        height: 54
                        face_height: 38
                        tone: 2
                        text: MainWindow.quit_armed ? qsTr("Confirmar saída") : qsTr("Sair")
                        icon: "M15 4 H19 C20.1 4 21 4.9 21 6 V18 C21 19.1 20.1 20 19 20 H15 M10 16 L14 12 L10 8 M14 12 H3"
                        // The second press within the root's confirmation time quits.
                        onClicked: {
                            if (MainWindow.quit_armed) MainWindow.quit()
                            else MainWindow.quit_armed = true
                        }
                    }
                }
            }
        }
    }

    // A non-interactive Flickable ignores the wheel; this area scrolls it
    // and lets every press through to the page.
    MouseArea {
        objectName: "wheelArea"
        anchors.fill: scroller
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => {
            const dy = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y : wheel.angleDelta.y / 120 * 60
            scroller.contentY = Math.max(0, Math.min(scroller.contentHeight - scroller.height, scroller.contentY - dy))
        }
    }

    Component {
        id: versionsCond
        Item {
            implicitWidth: tag.width
            Tag { id: tag; y: 16; text: MainWindow.version_text; tone: 1 }
        }
    }
    Component {
        id: updateButton
        ActionButton {
            face_height: 38
            tone: 1
            text: MainWindow.update_downloading ? qsTr("Baixando…")
                : MainWindow.installed_by_setup ? qsTr("Atualizar") : qsTr("Baixar")
            icon: page.downloadArrow // qmllint disable unqualified
            enabled: !MainWindow.update_downloading
            onClicked: MainWindow.run_update()
        }
    }
}
