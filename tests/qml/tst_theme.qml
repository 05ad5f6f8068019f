import QtQuick
import QtTest
import Halvaro

Item {
    id: root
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

    Component {
        id: switchComponent
        OnOffSwitch {}
    }

    TestCase {
        name: "Theme"

        // A colour drawn over an opaque one, as the screen shows it.
        function over(c, base) {
            return Qt.rgba(c.r * c.a + base.r * (1 - c.a), c.g * c.a + base.g * (1 - c.a),
                           c.b * c.a + base.b * (1 - c.a), 1)
        }

        // WCAG relative luminance and contrast ratio.
        function luminance(c) {
            const lin = v => v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
            return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b)
        }

        function contrast(a, b) {
            const la = luminance(a), lb = luminance(b)
            return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
        }

        function test_contrast_of_luminance_extremes() {
            fuzzyCompare(contrast(Qt.color("white"), Qt.color("black")), 21, 0.01)
            fuzzyCompare(contrast(Qt.color("#777777"), Qt.color("white")), 4.48, 0.01)
        }

        // A switch's track, off as well as on, stands out 3:1 from where switches
        // sit (windows and popups, bars, the router's cards), and its handle from it.
        function test_switch_contrast_data() {
            const cardOnRouter = over(Theme.card, Theme.routerBackground)
            const rows = []
            for (const track of ["switchOff", "switchOn"]) {
                rows.push({ tag: track + " on panel", a: Theme[track], b: Theme.panel })
                rows.push({ tag: track + " on bar", a: Theme[track], b: Theme.bar })
                rows.push({ tag: track + " on a router card", a: Theme[track], b: cardOnRouter })
                rows.push({ tag: "handle on " + track, a: Theme.switchHandle, b: Theme[track] })
            }
            return rows
        }

        function test_switch_contrast(data) {
            const ratio = contrast(data.a, data.b)
            verify(ratio >= 3, data.a + " on " + data.b + ": " + ratio.toFixed(2))
        }

        // The switch draws the theme's colours.
        function test_switch_draws_the_theme() {
            const control = createTemporaryObject(switchComponent, root)
            const track = findChild(control, "track"), handle = findChild(control, "handle")
            verify(Qt.colorEqual(track.color, Theme.switchOff))
            verify(Qt.colorEqual(handle.color, Theme.switchHandle))
            control.toggle()
            verify(Qt.colorEqual(track.color, Theme.switchOn))
        }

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
