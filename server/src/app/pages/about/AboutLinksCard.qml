import QtQuick
import Torvi

// Five link rows under "LINKS". Web pages and the support mail go through
// the root's open_link, the program's own documents through open_document.
// A row with nowhere to go is left out and the rest close up.
Card {
    id: card

    property string site_address: AboutInfo.site_address
    property string privacy_address: AboutInfo.privacy_address
    property bool licence_available: AboutInfo.licence_available
    property string support_mail: AboutInfo.support_mail

    // Line drawings in a 24 × 24 view box.
    readonly property string arrow_path: "M14 4 H20 V10 M20 4 L11 13 M18 14 V19 C18 19.6 17.6 20 17 20 H5 C4.4 20 4 19.6 4 19 V7 C4 6.4 4.4 6 5 6 H10"
    readonly property string padlock_path: "M5 13.5 C5 12.1 6.1 11 7.5 11 H16.5 C17.9 11 19 12.1 19 13.5 V18.5 C19 19.9 17.9 21 16.5 21 H7.5 C6.1 21 5 19.9 5 18.5 Z M8 11 V8 C8 5.8 9.8 4 12 4 C14.2 4 16 5.8 16 8 V11"
    readonly property string sheet_path: "M6 3 H14 L19 8 V21 H6 Z M14 3 V8 H19"
    readonly property string bubble_path: "M4 5 H20 C21.1 5 22 5.9 22 7 V15 C22 16.1 21.1 17 20 17 H9 L4 21 V17 C2.9 17 2 16.1 2 15 V7 C2 5.9 2.9 5 4 5 Z M7 10 H17 M7 13 H13"

    readonly property var rows: [siteRow, privacyRow, licenceRow, componentsRow, reportRow]
    readonly property var shown: {
        const candidates = [site_address !== "" ? siteRow : null, privacy_address !== "" ? privacyRow : null,
                            licence_available ? licenceRow : null, componentsRow,
                            support_mail !== "" ? reportRow : null]
        return candidates.filter(r => r !== null)
    }
    function row_y(row) { return 46 + 46 * Math.max(0, shown.indexOf(row)) }
    readonly property real min_width: {
        let widest = Math.ceil(heading.implicitWidth)
        for (const r of shown) widest = Math.max(widest, r.min_width)
        return widest + 32
    }
    readonly property real min_height: height

    // The answer to the last row clicked, under the rows.
    height: 54 + 46 * shown.length + (answerLine.visible ? answerLine.implicitHeight + 8 : 0)

    SectionLabel {
        id: heading
        objectName: "linksHeading"
        x: 16
        y: 16
        width: card.width - 32
        height: 22
        text: qsTr("LINKS")
    }

    AboutLinkRow {
        id: siteRow
        objectName: "siteRow"
        x: 16
        y: card.row_y(siteRow)
        width: card.width - 32
        visible: card.site_address !== ""
        text: qsTr("Site do Torvi")
        icon: card.arrow_path
        onClicked: MainWindow.open_link(card.site_address)
    }
    AboutLinkRow {
        id: privacyRow
        objectName: "privacyRow"
        x: 16
        y: card.row_y(privacyRow)
        width: card.width - 32
        visible: card.privacy_address !== ""
        text: qsTr("Política de privacidade")
        icon: card.padlock_path
        onClicked: MainWindow.open_link(card.privacy_address)
    }
    AboutLinkRow {
        id: licenceRow
        objectName: "licenceRow"
        x: 16
        y: card.row_y(licenceRow)
        width: card.width - 32
        visible: card.licence_available
        text: qsTr("Licença de uso")
        icon: card.sheet_path
        onClicked: MainWindow.open_document(0)
    }
    AboutLinkRow {
        id: componentsRow
        objectName: "componentsRow"
        x: 16
        y: card.row_y(componentsRow)
        width: card.width - 32
        text: qsTr("Componentes de terceiros")
        icon: card.sheet_path
        onClicked: MainWindow.open_document(1)
    }
    AboutLinkRow {
        id: reportRow
        objectName: "reportRow"
        x: 16
        y: card.row_y(reportRow)
        width: card.width - 32
        visible: card.support_mail !== ""
        text: qsTr("Relatar um problema")
        icon: card.bubble_path
        onClicked: MainWindow.open_link(card.support_mail)
    }

    AnswerLine {
        id: answerLine
        objectName: "aboutAnswer"
        x: 16
        y: 46 + 46 * card.shown.length
        width: card.width - 32
        answer: MainWindow.about_answer
        ok: MainWindow.about_answer_ok
    }
}
