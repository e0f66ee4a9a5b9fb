import QtQuick
import QtTest
import Torvi

// The About page in the window: where each link leads, the support QR code,
// the columns, scrolling and the texts of each language.
TestCase {
    id: testCase
    name: "About"
    when: windowShown

    Component { id: mainComponent; Main {} }
    Component { id: spy; SignalSpy {} }

    property var win: null

    function init() {
        MainWindow.page = 6
        MainWindow.version_text = ""
        win = createTemporaryObject(mainComponent, null)
        win.width = 960
        win.height = 620
        win.show()
        waitForRendering(win.contentItem)
    }

    function cleanup() {
        TestLanguage.set("pt")
        MainWindow.page = 0
        MainWindow.version_text = ""
    }

    function part(name) {
        const item = findChild(win.contentItem, name)
        verify(item !== null, name)
        return item
    }

    function spyOn(signalName) {
        return createTemporaryObject(spy, testCase, { target: MainWindow, signalName: signalName })
    }

    function test_links_data() {
        return [
            { tag: "site", row: "siteRow", signal: "open_link", arg: () => AboutInfo.site_address },
            { tag: "privacy", row: "privacyRow", signal: "open_link", arg: () => AboutInfo.privacy_address },
            { tag: "licence", row: "licenceRow", signal: "open_document", arg: () => 0 },
            { tag: "components", row: "componentsRow", signal: "open_document", arg: () => 1 },
            { tag: "report", row: "reportRow", signal: "open_link", arg: () => AboutInfo.support_mail },
            { tag: "support", row: "supportButton", signal: "open_link", arg: () => AboutInfo.support_address },
        ]
    }

    // The whole bar is the target: its icon, its label and its far end.
    function test_links(data) {
        const row = part(data.row)
        const links = spyOn("open_link"), documents = spyOn("open_document")
        const icon = findChild(row, "icon"), label = findChild(row, "label")
        mouseClick(row, icon.x + 8, 19)
        mouseClick(row, label.x + label.width / 2, 19)
        mouseClick(row, row.width - 3, 3)
        const used = data.signal === "open_link" ? links : documents
        const other = data.signal === "open_link" ? documents : links
        compare(used.count, 3)
        compare(other.count, 0)
        for (let k = 0; k < 3; ++k) compare(used.signalArguments[k][0], data.arg())
    }

    // What the bridge lets through: web pages over https and the one support mail.
    function test_addresses_are_ones_the_bridge_opens() {
        for (const a of [AboutInfo.site_address, AboutInfo.privacy_address, AboutInfo.support_address])
            verify(a.length > 8 && a.startsWith("https://"), a)
        verify(AboutInfo.support_mail.startsWith("mailto:"), AboutInfo.support_mail)
    }

    // A click elsewhere on the cards, the QR code included, opens nothing.
    function test_clicks_off_the_rows_do_nothing() {
        const links = spyOn("open_link"), documents = spyOn("open_document")
        mouseClick(part("qrImage"), 46, 46)
        mouseClick(part("supportParagraph"), 5, 5)
        mouseClick(part("linksHeading"), 5, 5)
        mouseClick(part("headerCard"), 30, 30)
        compare(links.count + documents.count, 0)
    }

    function test_hover_data() {
        return [
            { tag: "links row", row: "siteRow", face: "#1F2C44", hover: "#26365A", label: "#E8EEF8" },
            { tag: "support button", row: "supportButton", face: "#22D3EE", hover: "#4FDDF2", label: "#06202A" },
        ]
    }

    function test_hover(data) {
        const row = part(data.row), bar = findChild(row, "bar")
        verify(Qt.colorEqual(bar.color, data.face))
        mouseMove(row, 20, 19)
        tryVerify(() => Qt.colorEqual(bar.color, data.hover), 2000, "lit under the pointer")
        mousePress(row, 20, 19)
        verify(Qt.colorEqual(bar.color, data.hover), "no pressed look")
        mouseRelease(row, 20, 19)
        mouseMove(part("headerCard"), 30, 30)
        tryVerify(() => Qt.colorEqual(bar.color, data.face), 2000, "back when the pointer leaves")
        verify(Qt.colorEqual(findChild(row, "label").color, data.label))
        verify(Qt.colorEqual(findChild(row, "icon").color, data.label))
    }

    // Icon and label sit centred as a group; a row narrower than both keeps
    // them whole from the left padding.
    function test_row_layout() {
        const row = part("siteRow"), icon = findChild(row, "icon"), label = findChild(row, "label")
        const content = 16 + 8 + label.width
        compare(label.width, Math.ceil(label.implicitWidth))
        fuzzyCompare(icon.x, 14 + (row.width - 28 - content) / 2, 0.001)
        compare(label.x, icon.x + 24)
        compare(icon.y, 11)
        compare(row.height, 38)

        row.width = label.width + 40
        compare(icon.x, 14)
        compare(label.x, 38)
        compare(label.width, Math.ceil(label.implicitWidth), "never narrowed")
    }

    function test_qr_code_reads_as_the_support_address() {
        const image = part("qrImage")
        tryCompare(image, "status", Image.Ready)
        compare(image.sourceSize.width, 186)
        compare(image.sourceSize.height, 186)
        verify(!image.smooth, "modules keep hard edges")
        compare(part("qrFrame").width, 92)

        // Only the two colours of the code within the frame's rounded outline,
        // as the window shows it.
        const frame = part("qrFrame"), at = frame.mapToItem(null, 0, 0)
        const shot = grabImage(win.contentItem)
        const seen = {}
        for (let y = 4; y < 88; ++y) {
            for (let x = 4; x < 88; ++x) {
                const c = shot.pixel(at.x + x, at.y + y)
                verify(Qt.colorEqual(c, "#0A1020") || Qt.colorEqual(c, "#FFFFFF"), x + "," + y + ": " + c)
                seen[Qt.colorEqual(c, "#0A1020") ? "dark" : "light"] = true
            }
        }
        verify(seen.dark && seen.light)
        verify(Qt.colorEqual(shot.pixel(at.x, at.y), "#162033"), "corners rounded into the card")

        if (!TestQrReader.available()) skip("zbarimg is not installed (zbar-tools)")
        const path = TestQrReader.picture_path("window.png")
        shot.save(path)
        compare(TestQrReader.decode(path, at.x, at.y, 92, 92), AboutInfo.support_address)
    }

    function test_columns_data() {
        return [
            { tag: "880", width: 880 },
            { tag: "960", width: 960 },
            { tag: "1200", width: 1200 },
            { tag: "1600", width: 1600 },
        ]
    }

    // The row shares its width 3 : 2 by stretch, each column kept at least
    // at its minimum and at most at its preferred width.
    function test_columns(data) {
        win.width = data.width
        win.update()  // the width may be the one it has: no frame without a request
        verify(waitForRendering(win.contentItem), "a frame is drawn")
        const scroll = part("scrollView"), content = part("content")
        const header = part("headerCard"), right = part("rightColumn")
        compare(scroll.width, data.width - 212 - 44)
        compare(content.width, scroll.width)
        const room = content.width - 22
        let r = Math.max(content.right_min, room * 2 / 5)
        let h = room - r
        if (h < header.min_width) { h = header.min_width; r = room - h }
        fuzzyCompare(right.width, r, 0.001)
        fuzzyCompare(header.width, h, 0.001)
        compare(header.x, 0)
        fuzzyCompare(right.x, header.width + 12, 0.001)
        verify(right.width >= content.right_min)
        for (const card of ["linksCard", "supportCard", "qtCard"]) compare(part(card).width, right.width)
        if (r === room * 2 / 5) fuzzyCompare(header.width / right.width, 1.5, 0.0001)
        compare(header.height, content.height - 12)
        compare(right.height, content.height - 12)
    }

    function test_wide_window_keeps_preferred_widths() {
        win.width = 6000
        waitForRendering(win.contentItem)
        const header = part("headerCard"), right = part("rightColumn"), content = part("content")
        verify(header.width + right.width + 22 < content.width, "the rest of the row stays empty")
        fuzzyCompare(header.width, header.pref_width, 0.001)
        fuzzyCompare(right.width, content.right_pref, 0.001)
    }

    function test_frame_geometry() {
        win.height = 600
        waitForRendering(win.contentItem)
        const header = part("pageHeader"), scroll = part("scrollView")
        compare([header.x, header.y, header.height], [22, 20, 34])
        compare([scroll.x, scroll.y, scroll.height], [22, 68, 512])
        compare(part("qtCard").y + part("qtCard").height, part("rightColumn").height, "the last card reaches the bottom")
    }

    function test_wheel_scrolls_and_drag_does_not() {
        win.height = 600
        waitForRendering(win.contentItem)
        const scroll = part("scrollView")
        verify(scroll.contentHeight > scroll.height, "content taller than the view at 600")
        compare(scroll.contentY, 0)
        mouseDrag(part("headerCard"), 100, 300, 0, -200)
        compare(scroll.contentY, 0, "dragging does not pan")
        mouseWheel(scroll, 100, 100, 0, -120)
        verify(scroll.contentY > 0, "the wheel scrolls down")
        for (let k = 0; k < 50; ++k) mouseWheel(scroll, 100, 100, 0, -120)
        compare(scroll.contentY, scroll.contentHeight - scroll.height, "not past the end")
        for (let k = 0; k < 50; ++k) mouseWheel(scroll, 100, 100, 0, 120)
        compare(scroll.contentY, 0, "not above the top")
    }

    function test_page_starts_at_the_top_each_visit() {
        win.height = 600
        waitForRendering(win.contentItem)
        mouseWheel(part("scrollView"), 100, 100, 0, -240)
        verify(part("scrollView").contentY > 0)
        MainWindow.page = 0
        MainWindow.page = 6
        compare(part("scrollView").contentY, 0)
    }

    function test_version_line() {
        compare(part("versionLine").text, "Servidor  · o PC e o celular trabalhando como um só")
        MainWindow.version_text = "2.24.3"
        compare(part("versionLine").text, "Servidor 2.24.3 · o PC e o celular trabalhando como um só")
        TestLanguage.set("en")
        compare(part("versionLine").text, "Server 2.24.3 · your PC and phone working as one")
    }

    function test_texts_data() {
        return [
            { tag: "pt", code: "pt", title: "Sobre", links: "LINKS", support: "APOIAR O TORVI", report: "Relatar um problema",
              button: "Apoiar o Torvi", caption: "Pix ou cartão pelo " + AboutInfo.payment_service + " · escaneie o QR com o celular",
              role: "Idealizador, desenvolvedor e responsável pelo projeto" },
            { tag: "en", code: "en", title: "About", links: "LINKS", support: "SUPPORT TORVI", report: "Report a problem",
              button: "Support Torvi", caption: "Pix or card via " + AboutInfo.payment_service + " · scan the QR code with your phone",
              role: "Creator, developer and person responsible for the project" },
            { tag: "es", code: "es", title: "Acerca de", links: "ENLACES", support: "APOYAR A TORVI", report: "Informar un problema",
              button: "Apoyar a Torvi", caption: "Pix o tarjeta por " + AboutInfo.payment_service + " · escanea el QR con el celular",
              role: "Creador, desarrollador y responsable del proyecto" },
            { tag: "fr", code: "fr", title: "À propos", links: "LIENS", support: "SOUTENIR TORVI", report: "Signaler un problème",
              button: "Soutenir Torvi", caption: "Pix ou carte via " + AboutInfo.payment_service + " · scannez le QR code avec le téléphone",
              role: "Créateur, développeur et responsable du projet" },
        ]
    }

    // Every text follows the language at once; the product's and the owner's
    // names do not, the owner's role when it is the window's own wording does.
    function test_texts(data) {
        TestLanguage.set(data.code)
        compare(part("pageHeader").title, data.title)
        compare(part("linksHeading").text, data.links)
        compare(part("supportHeading").text, data.support)
        compare(findChild(part("reportRow"), "label").text, data.report)
        compare(findChild(part("supportButton"), "label").text, data.button)
        compare(part("qrCaption").text, data.caption)
        compare(part("productName").text, "TORVI")
        compare(part("authorName").text, AboutInfo.author_name)
        compare(part("roleLine").text, data.role)
        compare(part("appList").text, AboutInfo.inspirations)
        compare(part("credits").text, AboutInfo.credits)
        verify(part("qtNotice").text.startsWith("Qt " + AboutInfo.qt_version + " · LGPL-3.0"))
    }

    // The paragraph wraps as the card narrows: the row grows past the 92 of
    // the code and the code stays at its top.
    function test_support_row_grows_with_the_paragraph() {
        const card = part("supportCard"), row = part("qrRow"), paragraph = part("supportParagraph")
        compare(part("qrFrame").y, 0)
        compare(row.height, Math.max(92, paragraph.height + 46))
        card.width = card.min_width
        verify(paragraph.lineCount > 2)
        compare(row.height, Math.max(92, paragraph.height + 46))
        compare(part("qrFrame").width, 92)
        compare(card.height, 16 + 22 + 10 + row.height + 10 + part("qrCaption").height + 16)
    }

    function test_accessibility() {
        for (const name of ["productName", "versionLine", "createdHeading", "authorName", "roleLine", "story", "credits",
                            "inspiredHeading", "appList", "disclaimer", "linksHeading", "supportHeading",
                            "supportParagraph", "qrCaption", "qtNotice"]) {
            compare(part(name).Accessible.role, Accessible.StaticText, name)
            compare(part(name).Accessible.name, part(name).text, name)
        }
        for (const name of ["logo", "qrImage", "qtLogo"]) compare(part(name).Accessible.role, Accessible.Graphic, name)
        const label = findChild(part("siteRow"), "label")
        compare(label.Accessible.role, Accessible.StaticText)
        compare(label.Accessible.name, label.text)
    }

    function test_toolkit_notice_opens_its_site() {
        win.height = 1000
        waitForRendering(win.contentItem)
        const card = part("qtCard")
        const opened = []
        card.open_url = (url) => opened.push(url)
        const links = spyOn("open_link")
        mouseClick(part("qtBox"))
        compare(opened, ["https://www.qt.io/"])
        compare(links.count, 0, "not through the window's link rule")
    }

    Component { id: headerComponent; AboutHeaderCard { width: 400 } }
    Component { id: linksComponent; AboutLinksCard { width: 300 } }
    Component { id: supportComponent; AboutSupportCard { width: 300 } }

    // The test owner names everything; an owner who leaves a field out gets
    // no placeholder and no row that goes nowhere: the rest closes up.
    function test_owner_fields_left_out_hide_their_rows() {
        const full = createTemporaryObject(headerComponent, win.contentItem)
        const bare = createTemporaryObject(headerComponent, win.contentItem,
                                           { author: "", role: "", credits_text: "", inspirations: "" })
        for (const name of ["createdHeading", "authorName", "roleLine", "credits", "inspiredHeading", "appList",
                            "disclaimer"]) {
            verify(findChild(full, name).visible, name)
            verify(!findChild(bare, name).visible, name)
        }
        const story = findChild(bare, "story")
        verify(story.visible)
        const logoRow = findChild(bare, "logoRow")
        compare(story.y, logoRow.y + logoRow.height + 9 + 1 + 9, "right under the first divider")
        verify(bare.min_height < full.min_height)

        const links = createTemporaryObject(linksComponent, win.contentItem, {
            site_address: "", privacy_address: "https://site.example/p.html", licence_available: false, support_mail: "" })
        verify(!findChild(links, "siteRow").visible)
        verify(!findChild(links, "licenceRow").visible)
        verify(!findChild(links, "reportRow").visible)
        compare(findChild(links, "privacyRow").y, 46)
        compare(findChild(links, "componentsRow").y, 92)
        compare(links.height, 16 + 22 + 2 * 46 + 16)

        const support = createTemporaryObject(supportComponent, win.contentItem, { payment_service: "" })
        verify(support.visible)
        verify(!findChild(support, "qrCaption").visible)
        compare(support.height, 16 + 22 + 10 + findChild(support, "qrRow").height + 16)
        const none = createTemporaryObject(supportComponent, win.contentItem, { support_address: "" })
        verify(!none.visible, "no donation page: no appeal")
        compare(none.min_height, 0)
        compare(String(findChild(none, "qrImage").source), "")
    }
}
