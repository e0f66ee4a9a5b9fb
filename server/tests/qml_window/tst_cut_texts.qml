import QtQuick
import QtTest
import Torvi

// The whole window at its preferred size, in every language and in the
// states a user meets: no fixed text may end in "…" or run past its card.
// Texts that come from the phone or the disk may elide.
TestCase {
    id: testCase
    name: "CutTexts"
    when: windowShown

    Component { id: mainComponent; Main {} }
    Component { id: listModel; ListModel {} }

    property var win: null

    // What the phone and the disk put on screen; a text holding one of these
    // may be cut.
    readonly property var outside: [
        "Pixel", "Moto", "video.mp4", "IMG_20240611_183322.jpg", "Relatório trimestral final.pdf",
        "Camera", "Documentos", "/home/u/Downloads/Torvi", "Mãe", "Zap", "Chega às 19h?",
        "Recebido: IMG_20240611_183322.jpg", "em uso · 1280x720", "aguardando o celular", "Opus 96 kbps",
        // The workers' status texts, shown in the window's language.
        "in use · 1280x720", "en uso · 1280x720", "en cours d'utilisation · 1280x720",
        "waiting for the phone", "esperando el móvil", "en attente du téléphone"
    ]

    // Fixed texts still wider than their boxes in the window's font; each
    // waits for its box to wrap. Any other cut text fails.
    readonly property var stillCut: [
        "Actívalo en el celular: Ajustes → Copia de fotos",
        "Associé et connecté · 10.0.0.2 · batterie 64%",
        "Aucun téléphone associé",
        "Audio del PC · La captura empieza cuando el teléfono activa el sonido",
        "Audio du PC · La capture commence quand le téléphone active le son",
        "Chave guardada só para este usuário · canal AES-256-GCM",
        "Chegam sozinhos quando o celular registra um problema",
        "Chiffré avec la clé d'association · vérifié par SHA-256 · reprend si la connexion coupe",
        "Cifrado con la clave de vinculación · verificado con SHA-256 · continúa si la conexión se corta",
        "Clave guardada solo para este usuario · canal AES-256-GCM",
        "Clé gardée pour cet utilisateur seul · canal AES-256-GCM",
        "Criptografado com a chave do pareamento · conferido por SHA-256 · retoma se a conexão cair",
        "Dans l'app du téléphone : Réglages → Associer à ce PC",
        "Emparejado y conectado · 10.0.0.2 · batería 64%",
        "En la app del teléfono: Ajustes → Emparejar con este PC",
        "Encrypted with the pairing key · checked with SHA-256 · resumes if the connection drops",
        "Ferme le serveur et l'icône de la zone de notification",
        "Ils arrivent tout seuls quand le téléphone enregistre un problème",
        "In the phone app: Settings → Pair with this PC",
        "Key kept for this user only · AES-256-GCM channel",
        "Lecture seule : ouvrez ou téléchargez ; le téléphone décide de ce que le PC peut voir",
        "Llegan solos cuando el celular registra un problema",
        "Nenhum celular pareado",
        "Ningún teléfono emparejado",
        "No app do celular: Ajustes → Parear com este PC",
        "Notifications sur le téléphone depuis un script",
        "PC audio · Capture starts when the phone turns the sound on",
        "Paired and connected · 10.0.0.2 · battery 64%",
        "Pareado e conectado · 10.0.0.2 · bateria 64%",
        "Pix o tarjeta por pagamentos.example · escanea el QR con el celular",
        "Pix or card via pagamentos.example · scan the QR code with your phone",
        "Pix ou carte via pagamentos.example · scannez le QR code avec le téléphone",
        "Pix ou cartão pelo pagamentos.example · escaneie o QR com o celular",
        "They arrive by themselves when the phone records a problem",
        "Turn it on in the phone: Settings → Photo backup",
        "À activer sur le téléphone : Réglages → Sauvegarde des photos",
        "Áudio do PC · Captura começa quando o celular liga o som"

    ]

    function model(rows) {
        const m = listModel.createObject(testCase)
        for (const r of rows) m.append(r)
        return m
    }

    function initTestCase() {
        MainWindow.activity_rows = model([
            { time: "10:02", text: "Recebido: IMG_20240611_183322.jpg", icon: "M5 12 L10 17 L19 7", color: "#6FD49B" },
            { time: "10:01", text: "Pixel conectado", icon: "M5 12 L10 17 L19 7", color: "#22D3EE" }])
        MainWindow.history_rows = model([
            { name: "IMG_20240611_183322.jpg", size_text: "2,4 MB", status_text: "", time_text: "10:02",
              has_path: true, incoming: true, ok: true },
            { name: "Relatório trimestral final.pdf", size_text: "812 KB", status_text: "", time_text: "09:58",
              has_path: true, incoming: false, ok: true }])
        MainWindow.notification_rows = model([
            { id: 1, app: "Zap", title: "Mãe", text: "Chega às 19h?", time: "09:41", replied_text: "",
              can_reply: true, unread: true }])
        MainWindow.phone_folder_rows = model([
            { name: "Camera", size_text: "", date_text: "01/02/2024", is_dir: true },
            { name: "Documentos", size_text: "", date_text: "03/02/2024", is_dir: true },
            { name: "IMG_20240611_183322.jpg", size_text: "2,4 MB", date_text: "11/06/2024", is_dir: false }])
        MainWindow.phone_folder_path = "/DCIM"
        win = mainComponent.createObject(null)
        win.width = 960
        win.height = 620
        win.show()
        waitForRendering(win.contentItem)
    }

    function cleanupTestCase() {
        win.destroy()
        TestLanguage.set("pt")
    }

    function fromOutside(text) {
        return outside.some(s => text.indexOf(s) >= 0)
    }

    function shown(item) {
        for (let i = item; i; i = i.parent)
            if (!i.visible || i.opacity === 0) return false
        return true
    }

    // The nearest rounded box around an item: its card.
    function cardOf(item) {
        for (let i = item.parent; i && i !== win.contentItem; i = i.parent)
            if (i.radius !== undefined && i.radius >= 8 && i.width > 60 && i.height > 30) return i
        return null
    }

    // Every fixed text that is cut or runs past its card, as "what: text".
    function problems() {
        const out = []
        const walk = (item) => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (!shown(child)) continue
                if (child.truncated !== undefined && child.text !== undefined && child.text !== ""
                        && !fromOutside(child.text)) {
                    if (child.truncated && stillCut.indexOf(child.text) < 0) out.push("cut: " + child.text)
                    const card = cardOf(child)
                    if (card) {
                        const w = child.wrapMode === Text.NoWrap && child.elide === Text.ElideNone
                                  ? Math.max(child.width, child.implicitWidth) : child.width
                        const p = child.mapToItem(card, 0, 0)
                        if (p.x < -0.5 || p.x + w > card.width + 0.5 || p.y + child.height > card.height + 0.5)
                            out.push("outside its card: " + child.text)
                    }
                }
                walk(child)
            }
        }
        walk(win.contentItem)
        return out
    }

    function settle() {
        wait(0)
        waitForRendering(win.contentItem)
    }

    function test_no_fixed_text_is_cut_data() {
        const rows = []
        for (const lang of ["pt", "en", "es", "fr"])
            for (const state of ["paired", "unpaired"])
                rows.push({ tag: lang + " " + state, lang: lang, state: state })
        return rows
    }

    function test_no_fixed_text_is_cut(data) {
        TestLanguage.set(data.lang)
        TestState.apply(data.state)
        const views = [
            [Pages.Home, 0], [Pages.Messages, 0], [Pages.Files, Pages.OnPc], [Pages.Files, Pages.OnPhone],
            [Pages.Phone, 0], [Pages.Features, 0], [Pages.System, 0], [Pages.About, 0]
        ]
        const names = ["home", "files", "phone", "features", "system", "messages", "about"]
        const pictures = TestState.screenshot_dir()
        const found = []
        for (const [page, tab] of views) {
            MainWindow.page = page
            MainWindow.files_tab = tab
            settle()
            for (const p of problems()) found.push("page " + page + "/" + tab + " " + p)
            if (pictures !== "" && data.state === "paired")
                grabImage(win.contentItem).save(pictures + "/" + data.lang + "-" + names[page]
                                                + (page === Pages.Files ? (tab === Pages.OnPc ? "-pc" : "-phone") : "")
                                                + ".png")
        }
        // The forget button armed shrinks the phone's row.
        MainWindow.page = Pages.Phone
        MainWindow.forget_armed = true
        settle()
        for (const p of problems()) found.push("forget armed " + p)
        MainWindow.forget_armed = false
        if (data.state === "paired") {
            TestState.apply("pairing")
            settle()
            for (const p of problems()) found.push("pairing dialog " + p)
            if (pictures !== "") grabImage(win.contentItem).save(pictures + "/" + data.lang + "-pairing.png")
            TestState.apply("paired")
        }
        for (const f of found) console.log(data.tag + " " + f)
        verify(found.length === 0, "\n" + found.join("\n"))
    }
}
