import QtQuick
import Torvi

// What the last click on a page came to, where the click was: a failure in
// amber, a success in green. Whole, on as many lines as it takes: a path or
// a name in it breaks anywhere rather than being cut.
PlainText {
    property string answer: ""
    property bool ok: false

    visible: answer !== ""
    text: answer === "" ? "" : (ok ? "✓ " : "✗ ") + answer
    wrapMode: Text.Wrap
    color: ok ? Theme.green : Theme.amber
    font.pointSize: Theme.pt(12)
}
