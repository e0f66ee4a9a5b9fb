import QtQuick
import Torvi

// A row of a System card: a divider along its top, a title over a hint line
// on the left, and whatever the row places at its right end (buttons, tags)
// in `trailing`, which the text column leaves room for. Where the texts do
// not fit beside it, they take the whole width and the trailing part goes
// below them, at the right, as on the other pages.
Item {
    id: row

    property string title: ""
    property string hint: ""
    property color hint_color: Theme.muted
    // A third line under the hint, which exists while not empty.
    property string note: ""
    // The answer to a click on the row's button, in the note's place.
    property string answer: ""
    property bool answer_ok: false
    property string note_name: "noteLine"
    property real spacing: 10
    // Lines of the text column sit this far apart.
    property real line_spacing: 0
    default property alias trailing: rightSide.data
    // With this, a title or hint too wide for the room beside the trailing
    // part puts the texts across the whole row and the trailing part under them.
    property bool stack_when_narrow: true
    readonly property real beside_width: Math.max(0, row.width - (rightSide.width > 0 ? rightSide.width + row.spacing : 0))
    readonly property bool stacked: stack_when_narrow && rightSide.width > 0
        && Math.max(titleText.implicitWidth, hintText.implicitWidth) > beside_width
    // The band the trailing part takes under the texts while stacked.
    readonly property real band: 54
    readonly property real stacked_height: 8 + text_height + band

    readonly property real text_height: titleText.implicitHeight + line_spacing + hintText.implicitHeight
        + (noteLine.item ? line_spacing + (noteLine.item as Item).implicitHeight : 0)

    implicitHeight: 54
    // Its texts on one line each, and its right-hand part; an answer wraps
    // in whatever width the row has.
    implicitWidth: Math.max(titleText.implicitWidth, hintText.implicitWidth,
                            noteLine.item && row.answer === "" ? (noteLine.item as Item).implicitWidth : 0)
        + (rightSide.width > 0 ? rightSide.width + row.spacing : 0)

    Divider {
        width: row.width
    }

    Row {
        id: rightSide
        objectName: "rightSide"
        x: row.width - width
        y: row.stacked ? row.height - row.band : 0
        height: row.stacked ? row.band : row.height
        spacing: row.spacing
    }

    Item {
        id: column
        objectName: "textColumn"
        y: row.stacked ? 8 : 0
        width: row.stacked ? row.width : row.beside_width
        height: row.stacked ? row.text_height : row.height

        TitleText {
            id: titleText
            objectName: "titleText"
            y: (column.height - row.text_height) / 2
            width: column.width
            text: row.title
            font.pointSize: Theme.pt(13.5)
            // A long title or hint takes a second line in the row's height.
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        MutedText {
            id: hintText
            objectName: "hintText"
            y: titleText.y + titleText.implicitHeight + row.line_spacing
            width: column.width
            text: row.hint
            color: row.hint_color
            wrapMode: Text.WordWrap
            maximumLineCount: 2
        }

        Loader {
            id: noteLine
            objectName: row.note_name
            active: row.note !== "" || row.answer !== ""
            y: hintText.y + hintText.implicitHeight + row.line_spacing
            width: column.width
            sourceComponent: row.answer !== "" ? answerNote : plainNote
        }
        Component {
            id: plainNote
            MutedText {
                objectName: "noteText"
                text: row.note // qmllint disable unqualified
                color: Theme.accent
                wrapMode: Text.WordWrap
                maximumLineCount: 2
            }
        }
        Component {
            id: answerNote
            AnswerLine {
                objectName: "answerText"
                answer: row.answer // qmllint disable unqualified
                ok: row.answer_ok // qmllint disable unqualified
            }
        }
    }
}
