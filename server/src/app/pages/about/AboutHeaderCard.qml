import QtQuick
import Torvi

// The left column of the About page: the product, its version, its author
// and story, and the apps that inspired it. Passive: no input.
Card {
    id: card

    // The owner's texts; a block whose text is empty takes no room.
    property string author: AboutInfo.author_name
    property string role: AboutInfo.role
    property string credits_text: AboutInfo.credits
    property string inspirations: AboutInfo.inspirations

    readonly property bool has_author: author !== ""
    readonly property bool has_inspirations: inspirations !== ""

    readonly property real inner_width: width - 40
    readonly property var stacked: [logoRow, divider1,
        ...(has_author ? [createdHeading, authorName] : []), ...(role !== "" ? [roleLine] : []),
        story, ...(credits_text !== "" ? [credits] : []),
        ...(has_inspirations ? [divider2, inspiredHeading, appList, disclaimer] : [])]
    function cell_height(item) { return item.height }
    function y_of(item) {
        let y = 20
        for (const i of stacked) {
            if (i === item) return y
            y += cell_height(i) + 9
        }
        return y
    }

    // Single-line texts that neither wrap nor elide set the card's minimum
    // width; wrapping and eliding ones give way.
    readonly property real min_width: Math.max(46 + 14 + Math.ceil(productName.implicitWidth),
                                               Math.ceil(authorName.implicitWidth)) + 40
    readonly property real pref_width: Math.max(46 + 14 + Math.max(productName.implicitWidth, versionLine.implicitWidth),
                                                authorName.implicitWidth, roleLine.implicitWidth,
                                                story.implicitWidth, credits.implicitWidth,
                                                appList.implicitWidth, disclaimer.implicitWidth,
                                                createdHeading.implicitWidth, inspiredHeading.implicitWidth) + 40
    readonly property real min_height: {
        let sum = 20 + 20 + 9 * (stacked.length - 1)
        for (const item of stacked) sum += cell_height(item)
        return sum
    }

    Item {
        id: logoRow
        objectName: "logoRow"
        x: 20
        y: 20
        width: card.inner_width
        // The line under the name takes a second line where the card is narrow.
        height: 54 + (versionLine.lineCount > 1
                      ? versionLine.implicitHeight / versionLine.lineCount * (versionLine.lineCount - 1) : 0)

        Image {
            objectName: "logo"
            y: 4
            width: 46
            height: 46
            source: "../../assets/logo.png"
            fillMode: Image.PreserveAspectFit
            smooth: true
            mipmap: true
            Accessible.role: Accessible.Graphic
        }

        Item {
            objectName: "nameBlock"
            x: 60
            width: Math.max(0, logoRow.width - 60)
            height: logoRow.height
            readonly property real first_y: (height - productName.implicitHeight - 2 - versionLine.implicitHeight) / 2

            TitleText {
                id: productName
                objectName: "productName"
                y: parent.first_y
                width: parent.width
                text: "TORVI"
                font.pixelSize: 21
                font.letterSpacing: 5
            }
            MutedText {
                id: versionLine
                objectName: "versionLine"
                y: productName.y + productName.implicitHeight + 2
                width: parent.width
                text: qsTr("Servidor {} · o PC e o celular trabalhando como um só")
                      .replace("{}", () => MainWindow.version_text)
                wrapMode: Text.WordWrap
                maximumLineCount: 2
            }
        }
    }

    Divider {
        id: divider1
        x: 20
        y: card.y_of(divider1)
        width: card.inner_width
    }
    SectionLabel {
        id: createdHeading
        objectName: "createdHeading"
        x: 20
        y: card.y_of(createdHeading)
        width: card.inner_width
        visible: card.has_author
        text: qsTr("CRIADO POR")
    }
    TitleText {
        id: authorName
        objectName: "authorName"
        x: 20
        y: card.y_of(authorName)
        width: card.inner_width
        visible: card.has_author
        text: card.author
        font.pixelSize: 15
    }
    MutedText {
        id: roleLine
        objectName: "roleLine"
        x: 20
        y: card.y_of(roleLine)
        width: card.inner_width
        visible: card.role !== ""
        // The window's own wording of a role is shown in its language.
        text: qsTr(card.role)
    }
    PlainText {
        id: story
        objectName: "story"
        x: 20
        y: card.y_of(story)
        width: card.inner_width
        text: qsTr("O Torvi nasceu da vontade de juntar num só app o que eu fazia com vários: ouvir o som do PC no celular, usar o celular como webcam, microfone, mouse e painel de atalhos, e trocar arquivos, textos e avisos entre os dois. Sem conta e sem nuvem: tudo acontece na sua rede.")
        wrapMode: Text.WordWrap
        color: Theme.icon
        font.pointSize: Theme.pt(12.5)
    }
    PlainText {
        id: credits
        objectName: "credits"
        x: 20
        y: card.y_of(credits)
        width: card.inner_width
        visible: card.credits_text !== ""
        text: card.credits_text
        wrapMode: Text.WordWrap
        color: Theme.icon
        font.pointSize: Theme.pt(12.5)
    }
    Divider {
        id: divider2
        x: 20
        y: card.y_of(divider2)
        width: card.inner_width
        visible: card.has_inspirations
    }
    SectionLabel {
        id: inspiredHeading
        objectName: "inspiredHeading"
        x: 20
        y: card.y_of(inspiredHeading)
        width: card.inner_width
        visible: card.has_inspirations
        text: qsTr("INSPIRADO EM")
    }
    PlainText {
        id: appList
        objectName: "appList"
        x: 20
        y: card.y_of(appList)
        width: card.inner_width
        visible: card.has_inspirations
        text: card.inspirations
        wrapMode: Text.WordWrap
        color: Theme.icon
        font.pointSize: Theme.pt(12.5)
    }
    MutedText {
        id: disclaimer
        objectName: "disclaimer"
        x: 20
        y: card.y_of(disclaimer)
        width: card.inner_width
        visible: card.has_inspirations
        text: qsTr("Apps que eu usava e que inspiraram ideias do Torvi. O Torvi não é afiliado a nenhum deles.")
        wrapMode: Text.WordWrap
        elide: Text.ElideNone
        clip: true
    }
}
