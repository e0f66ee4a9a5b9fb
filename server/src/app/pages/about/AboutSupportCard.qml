import QtQuick
import Torvi

// The appeal for support: the QR code of the donation page beside a short
// paragraph and the button that opens the same page. Without a donation
// page there is nothing to ask for and the card is not shown.
Card {
    id: card

    visible: card.shown

    property string support_address: AboutInfo.support_address
    property string payment_service: AboutInfo.payment_service
    readonly property bool shown: support_address !== ""

    readonly property string arrow_path: "M14 4 H20 V10 M20 4 L11 13 M18 14 V19 C18 19.6 17.6 20 17 20 H5 C4.4 20 4 19.6 4 19 V7 C4 6.4 4.4 6 5 6 H10"

    readonly property real inner_width: width - 32
    readonly property real column_width: Math.max(0, inner_width - 104)
    // The pair of paragraph and button is centred beside the code; a taller
    // pair makes the row grow, the code staying at its top.
    readonly property real pair_height: paragraph.height + 8 + 38
    readonly property real row_height: Math.max(92, pair_height)

    readonly property real min_width: !card.shown ? 0
        : Math.max(Math.ceil(heading.implicitWidth), 104 + supportButton.min_width) + 32
    readonly property real pref_width: !card.shown ? 0
        : Math.max(heading.implicitWidth, caption.visible ? caption.implicitWidth : 0,
                   104 + Math.max(paragraph.implicitWidth, supportButton.min_width)) + 32
    readonly property real min_height: card.shown ? height : 0

    height: 16 + 22 + 10 + row_height + (caption.visible ? 10 + caption.height : 0) + 16

    SectionLabel {
        id: heading
        objectName: "supportHeading"
        x: 16
        y: 16
        width: card.inner_width
        height: 22
        text: qsTr("APOIAR O TORVI")
    }

    Item {
        id: qrRow
        objectName: "qrRow"
        x: 16
        y: 48
        width: card.inner_width
        height: card.row_height

        Rectangle {
            id: qrFrame
            objectName: "qrFrame"
            width: 92
            height: 92
            radius: 10
            color: Theme.white

            Image {
                id: qrImage
                objectName: "qrImage"
                width: 92
                height: 92
                source: card.support_address !== "" ? AboutInfo.qr_source(card.support_address) : ""
                fillMode: Image.PreserveAspectFit
                smooth: false
                mipmap: false
                Accessible.role: Accessible.Graphic
            }
            // Rounds the picture's corners like the frame's: a ring in the
            // card's colour whose inner edge is the frame's outline.
            Rectangle {
                x: -10
                y: -10
                width: 112
                height: 112
                radius: 20
                color: "transparent"
                border.width: 10
                border.color: card.color
            }
        }

        Item {
            id: supportColumn
            objectName: "supportColumn"
            x: 104
            width: card.column_width
            height: qrRow.height

            PlainText {
                id: paragraph
                objectName: "supportParagraph"
                y: (supportColumn.height - card.pair_height) / 2
                width: supportColumn.width
                height: implicitHeight
                text: qsTr("O Torvi é e continuará gratuito. Se ele facilita o seu dia a dia, você pode apoiar o projeto com qualquer valor.")
                wrapMode: Text.WordWrap
                color: Theme.icon
                font.pointSize: Theme.pt(12)
            }
            AboutLinkRow {
                id: supportButton
                objectName: "supportButton"
                y: paragraph.y + paragraph.height + 8
                width: supportColumn.width
                tone: "support"
                text: qsTr("Apoiar o Torvi")
                icon: card.arrow_path
                onClicked: MainWindow.open_link(card.support_address)
            }
        }
    }

    MutedText {
        id: caption
        objectName: "qrCaption"
        x: 16
        y: qrRow.y + qrRow.height + 10
        width: card.inner_width
        // The ways to pay name the owner's service; with none the line goes.
        visible: card.payment_service !== ""
        wrapMode: Text.WordWrap
        text: qsTr("Pix ou cartão") + " " + qsTr("pelo") + " " + card.payment_service + " · "
              + qsTr("escaneie o QR com o celular")
    }
}
