import QtQuick
import QtTest
import Torvi

TestCase {
    name: "MainWindow"

    Component {
        id: mainComponent
        Main {}
    }

    function test_title() {
        const w = createTemporaryObject(mainComponent, null)
        verify(w !== null)
        compare(w.title, "Torvi Server")
    }
}
