import QtQuick
import QtTest
import Halvaro

Item {
    TextMetrics {
        id: ones
        font.family: Theme.mono
        font.pixelSize: 14
        text: "1111111111"
    }
    TextMetrics {
        id: zeros
        font.family: Theme.mono
        font.pixelSize: 14
        text: "0000000000"
    }
    TextMetrics {
        id: wide
        font.family: Theme.mono
        font.pixelSize: 14
        text: "WWWWWWWWWW"
    }

    TestCase {
        name: "Theme"

        function test_mono_keeps_figures_aligned() {
            if (Qt.platform.os === "windows")
                compare(Theme.mono, "Consolas")
            else if (Qt.fontFamilies().indexOf("Menlo") >= 0)
                compare(Theme.mono, "Menlo")
            // Whatever font stands in, every character has the same advance.
            fuzzyCompare(ones.advanceWidth, zeros.advanceWidth, 0.5)
            fuzzyCompare(wide.advanceWidth, zeros.advanceWidth, 0.5)
        }
    }
}
