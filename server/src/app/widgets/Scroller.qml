import QtQuick

// A view that scrolls its content and shows none of it past its edges. The
// software renderer draws a path that a clip hides completely as if there
// were no clip (a scrolled-away row's icon over the page title): drawn into
// a picture of the view's own size, nothing can run past it.
Flickable {
    clip: true
    layer.enabled: true
}
