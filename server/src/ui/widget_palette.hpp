// The program's widgets outside the window (the tray's menu, Qt's own file
// chooser) drawn in the window's colours rather than the desktop's.
#pragma once

class QQuickWindow;

namespace torvi::ui {

// Makes the application's palette the one the window's markup declares, in
// each colour group it declares.
void follow_window_palette(const QQuickWindow& window);

}  // namespace torvi::ui
