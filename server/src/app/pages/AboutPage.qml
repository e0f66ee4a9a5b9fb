import QtQuick
import QtQuick.Controls.Basic
import Torvi

// The About page; it has no blocks that come and go with the window's state.
// Under the title one scroll view holds two columns: the header card, and
// the links, support and toolkit cards stacked on the right.
Item {
    id: page
    objectName: "AboutPage"

    PageHeader {
        objectName: "pageHeader"
        x: 22
        y: 20
        width: page.width - 44
        height: 34
        title: qsTr("Sobre")
    }

    Flickable {
        id: scroll
        objectName: "scrollView"
        x: 22
        y: 68
        width: MainWindow.page_area_width - 44
        height: Math.max(50, page.height - 88)
        clip: true
        // The wheel and the bars scroll; dragging the content does not.
        interactive: false
        contentX: 0
        contentY: 0
        contentWidth: Math.max(width, content.min_width)
        contentHeight: Math.max(height, content.min_height)

        ScrollBar.vertical: ScrollBar { objectName: "verticalBar"; policy: ScrollBar.AsNeeded }
        ScrollBar.horizontal: ScrollBar { objectName: "horizontalBar"; policy: ScrollBar.AsNeeded }

        WheelHandler {
            objectName: "wheel"
            target: null
            onWheel: (event) => {
                const step = (pixels, degrees) => pixels !== 0 ? pixels : degrees / 120 * 60
                const clamp = (v, hi) => Math.max(0, Math.min(v, Math.max(0, hi)))
                scroll.contentY = clamp(scroll.contentY - step(event.pixelDelta.y, event.angleDelta.y),
                                        scroll.contentHeight - scroll.height)
                scroll.contentX = clamp(scroll.contentX - step(event.pixelDelta.x, event.angleDelta.x),
                                        scroll.contentWidth - scroll.width)
            }
        }

        Item {
            id: content
            objectName: "content"
            width: scroll.contentWidth
            height: scroll.contentHeight

            // The columns share the row 3 : 2 by the box rule, up to their
            // preferred widths (past both, the rest of the row stays empty).
            // A column that its share would squeeze below its minimum keeps
            // the minimum and the other takes the rest.
            readonly property real right_min: Math.max(linksCard.min_width, supportCard.min_width, qtCard.min_width)
            readonly property real right_pref: Math.max(right_min, linksCard.min_width, supportCard.pref_width,
                                                        qtCard.min_width)
            readonly property real right_min_height: linksCard.min_height
                                                     + (supportCard.shown ? supportCard.min_height + 12 : 0)
                                                     + qtCard.min_height + 12
            readonly property real min_width: headerCard.min_width + right_min + 22
            // The cards are as tall as what they hold, the shorter column
            // matching the taller one; the page below them stays empty.
            readonly property real column_height: Math.max(headerCard.min_height, right_min_height)
            readonly property real min_height: column_height + 12
            readonly property var cells: {
                const row = { length: width, pad_start: 0, pad_end: 10, spacing: 12, align: "stretch" }
                const header = { min: 0, pref: 0, max: headerCard.pref_width, stretch: 3 }
                const right = { min: 0, pref: 0, max: right_pref, stretch: 2 }
                const shared = BoxLayout.solve(row, [header, right])
                if (shared[1].size < right_min)
                    return BoxLayout.solve(row, [Object.assign(header, { min: headerCard.min_width }), { fixed: right_min }])
                if (shared[0].size < headerCard.min_width)
                    return BoxLayout.solve(row, [{ fixed: headerCard.min_width }, Object.assign(right, { min: right_min })])
                return shared
            }

            AboutHeaderCard {
                id: headerCard
                objectName: "headerCard"
                x: content.cells[0].pos
                width: content.cells[0].size
                height: content.column_height
            }

            Item {
                id: rightColumn
                objectName: "rightColumn"
                x: content.cells[1].pos
                width: content.cells[1].size
                height: content.column_height

                AboutLinksCard {
                    id: linksCard
                    objectName: "linksCard"
                    width: rightColumn.width
                }
                AboutSupportCard {
                    id: supportCard
                    objectName: "supportCard"
                    y: linksCard.height + 12
                    width: rightColumn.width
                }
                // Takes what the column has left beside a taller header card,
                // its notice centred in it.
                AboutQtCard {
                    id: qtCard
                    objectName: "qtCard"
                    y: supportCard.shown ? supportCard.y + supportCard.height + 12 : supportCard.y
                    width: rightColumn.width
                    height: Math.max(min_height, rightColumn.height - y)
                }
            }
        }
    }
}
