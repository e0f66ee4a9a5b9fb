// The script the program loads into KWin, run in Qt's JavaScript engine
// (KWin's own) against a workspace that behaves as KWin's: no KWin runs here.
#include "platform/linux/fullscreen_kwin.hpp"

#include <gtest/gtest.h>

#include <QJSEngine>
#include <QString>

#include <string>

namespace {

// What KWin gives a script, in JavaScript: windows with their full-screen
// state and its signal, and the workspace under KWin 5's names or KWin 6's.
const char* const kwin_world = R"js(
var calls = [];
function callDBus(service, path, iface, method, front) { calls.push(front); }
function Signal() { this.slots = []; }
Signal.prototype.connect = function (f) { this.slots.push(f); };
Signal.prototype.disconnect = function (f) { this.slots = this.slots.filter(function (g) { return g !== f; }); };
Signal.prototype.emit = function () {
    var a = arguments;
    this.slots.slice().forEach(function (f) { f.apply(null, a); });
};
function Win(pid) { return { pid: pid, fullScreen: false, fullScreenChanged: new Signal() }; }
var game = Win(4321), editor = Win(555);
var workspace = KWIN6 ? { activeWindow: editor, windowActivated: new Signal() }
                      : { activeClient: editor, clientActivated: new Signal(), clientFullScreenSet: new Signal() };
var activated = KWIN6 ? workspace.windowActivated : workspace.clientActivated;
)js";

// The script run the way KWin runs it: each change KWin signals is told,
// and a window left behind tells no more.
TEST(KWinScript, TellsEachChangeKWinSignals) {
    const auto script = torvi::platform::kwin::script_text(":1.7");
    const char* const events = R"js(
activated.emit(game);
game.fullScreen = true; game.fullScreenChanged.emit();
if (workspace.clientFullScreenSet) workspace.clientFullScreenSet.emit(game, true, true);
activated.emit(editor);
game.fullScreen = false; game.fullScreenChanged.emit();
editor.fullScreen = true; editor.fullScreenChanged.emit();
activated.emit(null);
calls.join("|");
)js";
    for (const bool kwin6 : {false, true}) {
        SCOPED_TRACE(kwin6 ? "KWin 6" : "KWin 5");
        QJSEngine js;
        const auto got = js.evaluate(QString::fromStdString((kwin6 ? "var KWIN6 = true;" : "var KWIN6 = false;") +
                                                            std::string(kwin_world) + script + events));
        ASSERT_FALSE(got.isError()) << got.toString().toStdString();
        const std::string told = got.toString().toStdString();
        // At start, the game activated, full screen (KWin 5 signals it twice),
        // the editor activated, the editor full screen, none in front.
        EXPECT_EQ(told, kwin6 ? "||4321||555|" : "||4321|4321||555|");
    }
}

}  // namespace
