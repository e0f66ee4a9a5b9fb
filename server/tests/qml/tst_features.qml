import QtQuick
import QtTest
import Torvi

// The Features page in the window: its blocks, what each control calls,
// the switches against later refresh writes, the slider and the scrolling.
WidgetTestCase {
    id: testCase
    name: "Features"

    Component { id: mainComponent; Main {} }
    Component { id: spyComponent; SignalSpy {} }
    Component { id: sliderComponent; BrightnessSlider { width: 252; height: 26 } }

    property var win: null
    property var spies: ({})

    readonly property var defaults: ({
        page: 3, webcam_on: false, webcam_in_use: false, webcam_state_text: "", webcam_recording: false,
        webcam_recording_text: "", webcam_registration_known: false, mic_state_text: "", mic_cable_missing: false,
        phone_screen_open: false, screen_recording: false, screen_recording_text: "", mirror_control: true,
        mirror_topmost: false, mirror_hint: "", brightness_available: false, monitor_brightness: 50,
        phone_audio: true, phone_audio_status: "", phone_audio_on: false, laser: true,
        phone_present: false, phone_paired: false
    })
    readonly property var callbacks: ["set_virtual_webcam", "set_recording", "register_webcam32",
        "install_virtual_mic", "open_sound_settings", "set_mirror_control", "set_mirror_topmost",
        "open_phone_screen", "close_phone_screen", "set_monitor_brightness", "turn_off_monitor",
        "set_phone_audio", "set_laser"]

    function set(values) {
        for (const name in values) MainWindow[name] = values[name]
    }

    // Made once: a spy released between test functions may still see a signal.
    function initTestCase() {
        for (const name of callbacks)
            spies[name] = spyComponent.createObject(testCase, { target: MainWindow, signalName: name })
    }

    function init() {
        set(defaults)
        for (const name of callbacks) spies[name].clear()
        win = createTemporaryObject(mainComponent, null, { height: 800 })
        win.show()
        waitForRendering(win.contentItem)
    }

    function cleanup() {
        TestLanguage.set("pt")
        set(defaults)
    }

    function find(path) {
        let item = win.contentItem
        for (const name of path) {
            item = findChild(item, name)
            verify(item !== null, path.join("/"))
        }
        return item
    }

    // The block a Loader holds, or null.
    function block(name) {
        return find([name]).item
    }

    function target(path) {
        const found = find(path)
        return found instanceof Loader ? found.item : found
    }

    function args(list) {
        return Object.keys(list).map(k => list[k])
    }

    // The callbacks raised since init, as [name, args] pairs.
    function calls() {
        const out = []
        for (const name of callbacks)
            for (let i = 0; i < spies[name].count; ++i) out.push([name, args(spies[name].signalArguments[i])])
        return out
    }

    function checkValue(actual, expected, message) {
        if (typeof expected === "string" && expected.startsWith("#"))
            verify(Qt.colorEqual(actual, expected), message + ": " + actual + " is not " + expected)
        else
            compare(actual, expected, message)
    }

    function test_blocks_data() {
        return [
            { tag: "WebcamCardCond", prop: "webcam_recording_text", yes: ["Gravando · aguardando a imagem…", " "], no: [""] },
            { tag: "Install32Button", prop: "webcam_registration_known", yes: [true], no: [false] },
            { tag: "InstallMicButton", prop: "mic_cable_missing", yes: [true], no: [false] },
            { tag: "SoundSettingsButton", prop: "mic_cable_missing", yes: [false], no: [true] },
            { tag: "ScreenCardCond", prop: "screen_recording_text", yes: ["Tela do celular gravada: a.mp4", " "], no: [""] },
            { tag: "AskPhoneButton", prop: "phone_screen_open", yes: [false], no: [true] },
            { tag: "CloseMirrorButton", prop: "phone_screen_open", yes: [true], no: [false] },
            { tag: "BrightnessSlider", prop: "brightness_available", yes: [true], no: [false] },
            { tag: "DdcHint", prop: "brightness_available", yes: [false], no: [true] },
        ]
    }

    function test_blocks(data) {
        for (const v of data.no) {
            MainWindow[data.prop] = v
            compare(block(data.tag), null, data.prop + " = " + JSON.stringify(v))
        }
        for (const v of data.yes) {
            MainWindow[data.prop] = v
            verify(block(data.tag) !== null, data.prop + " = " + JSON.stringify(v))
        }
    }

    // What the cards show for the root's state.
    function test_states_data() {
        return [
            { tag: "start", setup: {}, checks: [
                [["webcamCard", "webcamSwitch"], "checked", false],
                [["webcamCard", "recordButton"], "enabled", false],
                [["webcamCard", "recordButton"], "text", "Gravar"],
                [["screenCard", "pill"], "text", "Parada"],
                [["screenCard", "pill"], "tone", 0],
                [["screenCard", "recordButton"], "enabled", false],
                [["AskPhoneButton"], "enabled", false],
                [["monitorCard", "pill"], "text", "Sem DDC/CI"],
                [["monitorCard", "pill"], "tone", 0],
                [["presentationCard", "status"], "text", "Laser permitido nesta tela"],
            ] },
            { tag: "webcam on, camera unused", setup: { webcam_on: true, webcam_state_text: "Pronta" }, checks: [
                [["webcamCard", "webcamSwitch"], "checked", true],
                [["webcamCard", "recordButton"], "enabled", false],
                [["webcamCard", "status"], "text", "Pronta"],
            ] },
            { tag: "webcam in use", setup: { webcam_on: true, webcam_in_use: true }, checks: [
                [["webcamCard", "recordButton"], "enabled", true],
                [["webcamCard", "recordButton"], "tone", 0],
                [["webcamCard", "recordButton"], "text", "Gravar"],
            ] },
            { tag: "webcam recording, camera closed", setup: { webcam_recording: true, webcam_recording_text: "Gravando · 00:03 · 1,2 MB" }, checks: [
                [["webcamCard", "recordButton"], "enabled", true],
                [["webcamCard", "recordButton"], "tone", 2],
                [["webcamCard", "recordButton"], "text", "Parar"],
                [["WebcamCardCond"], "color", "#FF8A80"],
                [["WebcamCardCond"], "text", "Gravando · 00:03 · 1,2 MB"],
            ] },
            { tag: "webcam recording ended", setup: { webcam_recording_text: "Webcam: gravação falhou (disco cheio)" }, checks: [
                [["webcamCard", "recordButton"], "text", "Gravar"],
                [["WebcamCardCond"], "color", "#6FD49B"],
                [["WebcamCardCond"], "text", "Webcam: gravação falhou (disco cheio)"],
            ] },
            { tag: "mic status", setup: { mic_state_text: "Falta o microfone virtual (Torvi Microphone)", mic_cable_missing: true }, checks: [
                [["micCard", "status"], "text", "Falta o microfone virtual (Torvi Microphone)"],
                [["InstallMicButton"], "text", "Instalar microfone virtual…"],
            ] },
            { tag: "mirror open", setup: { phone_screen_open: true, mirror_hint: "Aguardando o celular…" }, checks: [
                [["screenCard", "pill"], "text", "Aberta"],
                [["screenCard", "pill"], "tone", 1],
                [["screenCard", "recordButton"], "enabled", true],
                [["screenCard", "controlHint"], "text", "Aguardando o celular…"],
            ] },
            { tag: "screen recording", setup: { screen_recording: true, screen_recording_text: "Gravando · aguardando a imagem…" }, checks: [
                [["screenCard", "recordButton"], "enabled", true],
                [["screenCard", "recordButton"], "tone", 2],
                [["screenCard", "recordButton"], "text", "Parar"],
                [["ScreenCardCond"], "color", "#FF8A80"],
            ] },
            { tag: "screen recording ended", setup: { screen_recording_text: "Tela do celular gravada: a.mp4" }, checks: [
                [["screenCard", "recordButton"], "enabled", false],
                [["ScreenCardCond"], "color", "#6FD49B"],
            ] },
            { tag: "paired phone", setup: { phone_present: true, phone_paired: true }, checks: [
                [["AskPhoneButton"], "enabled", true],
            ] },
            { tag: "phone not paired", setup: { phone_present: true }, checks: [
                [["AskPhoneButton"], "enabled", false],
            ] },
            { tag: "DDC/CI", setup: { brightness_available: true, monitor_brightness: 75 }, checks: [
                [["monitorCard", "pill"], "text", "DDC/CI"],
                [["monitorCard", "pill"], "tone", 1],
                [["BrightnessSlider", "valueText"], "text", "75%"],
            ] },
            { tag: "phone sound playing", setup: { phone_audio_on: true, phone_audio_status: "tocando em Alto-falantes · buffer 40 ms · perdas 0" }, checks: [
                // Alone on its line, the player's words start with a capital.
                [["phoneSoundCard", "status"], "text", "Tocando em Alto-falantes · buffer 40 ms · perdas 0"],
                [["phoneSoundCard", "status"], "color", "#22D3EE"],
            ] },
            { tag: "phone sound without output", setup: { phone_audio_status: "sem caixa de som / fone no PC" }, checks: [
                [["phoneSoundCard", "status"], "color", "#C9D3E5"],
            ] },
            { tag: "laser off", setup: { laser: false, phone_audio: false }, checks: [
                [["presentationCard", "laserSwitch"], "checked", false],
                [["presentationCard", "status"], "text", "Laser desligado neste PC (slides continuam)"],
                [["phoneSoundCard", "phoneAudioSwitch"], "checked", false],
            ] },
        ]
    }

    function test_states(data) {
        set(data.setup)
        for (const [path, prop, expected] of data.checks)
            checkValue(target(path)[prop], expected, path.join("/") + "." + prop)
    }

    // Each control: one click, one callback with its argument, or none at all.
    function test_clicks_data() {
        return [
            { tag: "webcam switch on", path: ["webcamCard", "webcamSwitch"], prop: "webcam_on", call: ["set_virtual_webcam", true] },
            { tag: "webcam switch off", path: ["webcamCard", "webcamSwitch"], setup: { webcam_on: true }, prop: "webcam_on", call: ["set_virtual_webcam", false] },
            { tag: "webcam record", path: ["webcamCard", "recordButton"], setup: { webcam_on: true, webcam_in_use: true }, call: ["set_recording", false] },
            { tag: "webcam stop after the app closed", path: ["webcamCard", "recordButton"], setup: { webcam_on: true, webcam_recording: true }, call: ["set_recording", false] },
            { tag: "webcam record unused", path: ["webcamCard", "recordButton"], setup: { webcam_on: true } },
            { tag: "32-bit install", path: ["Install32Button"], setup: { webcam_registration_known: true }, call: ["register_webcam32"] },
            { tag: "virtual mic install", path: ["InstallMicButton"], setup: { mic_cable_missing: true }, call: ["install_virtual_mic"] },
            { tag: "sound settings", path: ["SoundSettingsButton"], call: ["open_sound_settings"] },
            { tag: "control switch", path: ["screenCard", "controlSwitch"], prop: "mirror_control", call: ["set_mirror_control", false] },
            { tag: "on-top switch", path: ["screenCard", "topmostSwitch"], prop: "mirror_topmost", call: ["set_mirror_topmost", true] },
            { tag: "ask paired phone", path: ["AskPhoneButton"], setup: { phone_present: true, phone_paired: true }, call: ["open_phone_screen"] },
            { tag: "ask unpaired phone", path: ["AskPhoneButton"], setup: { phone_present: true } },
            { tag: "ask without phone", path: ["AskPhoneButton"], setup: { phone_paired: true } },
            { tag: "close mirror", path: ["CloseMirrorButton"], setup: { phone_screen_open: true }, call: ["close_phone_screen"] },
            { tag: "screen record", path: ["screenCard", "recordButton"], setup: { phone_screen_open: true }, call: ["set_recording", true] },
            { tag: "screen stop, mirror closed", path: ["screenCard", "recordButton"], setup: { screen_recording: true }, call: ["set_recording", true] },
            { tag: "screen record, mirror closed", path: ["screenCard", "recordButton"] },
            { tag: "turn off the screen", path: ["monitorCard", "turnOffButton"], call: ["turn_off_monitor"] },
            { tag: "phone sound switch", path: ["phoneSoundCard", "phoneAudioSwitch"], prop: "phone_audio", call: ["set_phone_audio", false] },
            { tag: "laser switch", path: ["presentationCard", "laserSwitch"], setup: { laser: false }, prop: "laser", call: ["set_laser", true] },
        ]
    }

    function test_clicks(data) {
        set(data.setup || {})
        const item = target(data.path)
        mouseClick(item)
        const expected = data.call ? [[data.call[0], data.call.slice(1)]] : []
        compare(JSON.stringify(calls()), JSON.stringify(expected))
        if (data.prop) {
            // The switch moved at once and took the root's property with it.
            compare(item.checked, data.call[1])
            compare(MainWindow[data.prop], data.call[1])
        }
    }

    function test_switches_follow_the_root() {
        const webcam = find(["webcamCard", "webcamSwitch"])
        mouseClick(webcam)
        compare(webcam.checked, true)
        // The next refresh reports the worker's state, and the switch follows.
        MainWindow.webcam_on = false
        compare(webcam.checked, false)
        MainWindow.webcam_on = true
        compare(webcam.checked, true)

        const laser = find(["presentationCard", "laserSwitch"])
        mouseClick(laser)
        mouseClick(laser)
        mouseClick(laser)
        compare(JSON.stringify(calls()), JSON.stringify([["set_virtual_webcam", [true]], ["set_laser", [false]], ["set_laser", [true]], ["set_laser", [false]]]))

        // A new visit shows what the root holds.
        MainWindow.page = 0
        MainWindow.page = 3
        waitForRendering(win.contentItem)
        compare(find(["presentationCard", "laserSwitch"]).checked, false)
        compare(find(["webcamCard", "webcamSwitch"]).checked, true)
    }

    // Press, drag and release on a 200 px track.
    function test_slider_data() {
        return [
            { tag: "12.5 % rounds up", press: 25, value: 13 },
            { tag: "12 %", press: 24, value: 12 },
            { tag: "left end", press: 0, value: 0 },
            { tag: "last pixel rounds up", press: 199, value: 100 },
            { tag: "drag", press: 60, moves: [100, 160], value: 80 },
            { tag: "drag past the left", press: 60, moves: [-40], value: 0 },
            { tag: "drag past the right", press: 60, moves: [320], value: 100 },
            { tag: "secondary click", press: 50, button: Qt.RightButton, value: 25 },
            { tag: "secondary drag stays", press: 50, moves: [150], button: Qt.RightButton, value: 25 },
        ]
    }

    function test_slider(data) {
        MainWindow.monitor_brightness = 50
        const slider = createTemporaryObject(sliderComponent, testCase)
        const commits = createTemporaryObject(spyComponent, testCase, { target: slider, signalName: "committed" })
        const track = findChild(slider, "track")
        compare(track.width, 200)
        const button = data.button || Qt.LeftButton
        let x = data.press
        mousePress(track, x, 13, button)
        for (const m of data.moves || []) {
            x = m
            mouseMove(track, x, 13, -1, button)
        }
        compare(commits.count, 0, "nothing applied before the release")
        compare(MainWindow.monitor_brightness, data.value, "the root follows the pointer")
        mouseRelease(track, x, 13, button)
        compare(commits.count, 1)
        compare(commits.signalArguments[0][0], data.value)
        compare(findChild(slider, "valueText").text, data.value + "%")
    }

    function test_slider_geometry() {
        const slider = createTemporaryObject(sliderComponent, testCase)
        const fill = findChild(slider, "fill"), thumb = findChild(slider, "thumb")
        for (const [v, fillWidth, thumbX] of [[0, 0, 0], [50, 100, 91], [100, 200, 182]]) {
            MainWindow.monitor_brightness = v
            compare(fill.width, fillWidth, v + "%")
            compare(thumb.x, thumbX, v + "%")
        }
    }

    function test_slider_in_the_page() {
        set({ brightness_available: true, monitor_brightness: 40 })
        const track = findChild(block("BrightnessSlider"), "track")
        mousePress(track, track.width - 1, 13)
        mouseMove(track, track.width / 2, 13, -1, Qt.LeftButton)
        mouseRelease(track, track.width / 2, 13)
        compare(JSON.stringify(calls()), JSON.stringify([["set_monitor_brightness", [50]]]))
        // A reading that arrives later replaces the dragged value.
        MainWindow.monitor_brightness = 30
        compare(findChild(block("BrightnessSlider"), "valueText").text, "30%")
    }

    // Window at its smallest: cards 301 wide, rows at 0, 248 and 496, and the
    // last cells of each card at its bottom edge.
    function test_geometry() {
        win.width = 880
        win.height = 600
        waitForRendering(win.contentItem)
        const places = [["webcamCard", 0, 0], ["micCard", 313, 0], ["screenCard", 0, 248],
                        ["monitorCard", 313, 248], ["phoneSoundCard", 0, 496], ["presentationCard", 313, 496]]
        for (const [name, x, y] of places) {
            const card = find([name])
            compare([card.x, card.y, card.width], [x, y, 301], name)
        }
        compare(find(["webcamCard", "buttonRow"]).y, 182)
        MainWindow.webcam_recording_text = "Gravando · aguardando a imagem…"
        const line = find(["WebcamCardCond"])
        compare(find(["webcamCard", "buttonRow"]).y, 182, "the line takes the filler's room")
        compare(line.y + line.height + 8, 182)
        for (const missing of [false, true]) {
            MainWindow.mic_cable_missing = missing
            compare(find([missing ? "InstallMicButton" : "SoundSettingsButton"]).y, 182)
        }
        // Two buttons share the spare width equally.
        MainWindow.webcam_registration_known = true
        const record = find(["webcamCard", "recordButton"]), install = block("Install32Button")
        compare(find(["Install32Button"]).x, record.width + 8)
        fuzzyCompare(record.width - record.implicitWidth, install.width - install.implicitWidth, 0.01)
        compare(find(["phoneSoundCard", "status"]).y + find(["phoneSoundCard", "status"]).height, 160)
    }

    function test_scrolling() {
        win.width = 880
        win.height = 600
        waitForRendering(win.contentItem)
        const view = find(["scrollView"])
        compare([view.width, view.height], [624, 524])
        compare(view.contentY, 0)
        verify(find(["verticalBar"]).size < 1, "the vertical bar is needed")
        compare(find(["horizontalBar"]).size, 1)

        mouseWheel(view, 150, 200, 0, -120)
        verify(view.contentY > 0, "the wheel scrolls")
        const y = view.contentY
        mouseDrag(view, 150, 200, 0, -150)
        compare(view.contentY, y, "a drag does not pan")
        for (let i = 0; i < 10; ++i) mouseWheel(view, 150, 200, 0, -120)
        compare(view.contentY, 160, "down to the end and no further")

        // Tall enough for all three rows: nothing left to scroll.
        win.height = 760
        waitForRendering(win.contentItem)
        compare(find(["verticalBar"]).size, 1)
    }

    function test_languages_data() {
        return [
            { tag: "pt", code: "pt", header: "Recursos", webcam: "Webcam virtual", record: "Gravar", settings: "Configurações de som", laser: "Laser permitido nesta tela" },
            { tag: "en", code: "en", header: "Features", webcam: "Virtual webcam", record: "Record", settings: "Sound settings", laser: "Laser allowed on this screen" },
            { tag: "es", code: "es", header: "Funciones", webcam: "Webcam virtual", record: "Grabar", settings: "Configuración de sonido", laser: "Láser permitido en esta pantalla" },
            { tag: "fr", code: "fr", header: "Fonctions", webcam: "Webcam virtuelle", record: "Enregistrer", settings: "Paramètres du son", laser: "Laser autorisé sur cet écran" },
        ]
    }

    function test_languages(data) {
        TestLanguage.set(data.code)
        compare(find(["FeaturesPage", "header"]).title, data.header)
        compare(find(["webcamCard", "title"]).text, data.webcam)
        compare(find(["webcamCard", "recordButton"]).text, data.record)
        compare(block("SoundSettingsButton").text, data.settings)
        compare(find(["presentationCard", "status"]).text, data.laser)
    }
}
