import QtQuick
import Torvi

// "TAXA" over the stream's rate, flush right.
Item {
    id: row

    implicitWidth: Math.max(caption.implicitWidth, value.implicitWidth)
    height: 54

    SectionLabel {
        id: caption
        objectName: "rateCaption"
        y: (54 - implicitHeight - value.implicitHeight) / 2
        width: row.width
        horizontalAlignment: Text.AlignRight
        text: qsTr("TAXA")
    }
    TitleText {
        id: value
        objectName: "rateValue"
        y: caption.y + caption.implicitHeight
        width: row.width
        horizontalAlignment: Text.AlignRight
        text: MainWindow.stream_kbps_text
        font.pixelSize: 17
    }
}
