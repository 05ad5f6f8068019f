import QtQuick
import QtTest
import Halvaro

Item {
    id: root
    width: 100
    height: 100

    Component {
        id: settingsComponent
        SettingsWindow {}
    }

    Component {
        id: aboutComponent
        AboutWindow {}
    }

    TestCase {
        name: "SettingsWindow"
        when: windowShown

        // A local image file: the application's own logo in the source tree.
        readonly property url logoFile: Qt.resolvedUrl("../../resources/logo.png")

        function init() {
            App.brand.clearCompanyLogo()
            App.brand.clearClientLogo()
            App.brand.companyTransparent = false
            App.brand.companyPlate = false
            App.brand.resetTitleStyle()
            App.brand.fontFamily = ""
            App.brand.projectName = ""
        }

        function openWindow() {
            const w = createTemporaryObject(settingsComponent, root)
            w.show()
            verify(frames.waitFor(w.contentItem), "a frame drawn")
            return w
        }

        function child(w, name) {
            const item = findChild(w.contentItem, name)
            verify(item, name)
            return item
        }

        function test_window() {
            const w = openWindow()
            compare(w.title, "Réglages")
            compare(w.width, 580)
            compare(w.height, 740)
            compare(w.minimumWidth, 520)
            compare(w.minimumHeight, 560)
            compare(w.currentTab, 0)
        }

        function test_tabs_keep_their_place() {
            const w = openWindow()
            mouseClick(child(w, "tabCharter"))
            compare(w.currentTab, 1)
            compare(child(w, "pages").currentIndex, 1)
            verify(child(w, "tabCharter").checked && !child(w, "tabLogos").checked)
            w.close()
            w.show()
            compare(w.currentTab, 1)
            mouseClick(child(w, "tabLogos"))
            compare(w.currentTab, 0)
            mouseClick(child(w, "tabLogos"))
            verify(child(w, "tabLogos").checked, "clicking the current tab keeps it selected")
        }

        // Every tab whole in the window's default and narrowest widths; with a
        // font too wide for them, the tabs scroll and the chosen one comes into view.
        function test_tabs_fit_data() {
            return [
                { tag: "default", width: 580, pixelSize: 0 },
                { tag: "narrowest", width: 520, pixelSize: 0 },
                { tag: "narrowest, a large font", width: 520, pixelSize: 22 },
            ]
        }

        function test_tabs_fit(data) {
            const w = openWindow()
            if (data.pixelSize > 0)
                w.font.pixelSize = data.pixelSize
            w.width = data.width
            const strip = child(w, "tabStrip"), row = child(w, "tabRow")
            waitForItemPolished(row)
            tryCompare(strip, "width", data.width - 16)
            const tabs = ["tabLogos", "tabCharter", "tabTally", "tabAudio", "tabNetwork"].map(n => child(w, n))
            function inView(tab) {
                const left = tab.mapToItem(strip, 0, 0).x
                return left >= 0 && left + tab.width <= strip.width + 0.5
            }
            for (const tab of tabs)
                verify(tab.width >= tab.implicitContentWidth + tab.leftPadding + tab.rightPadding - 0.5, tab.text + " cut")
            if (data.pixelSize === 0) {
                for (const tab of tabs)
                    verify(inView(tab), tab.text + " off the window: " + tab.mapToItem(strip, 0, 0).x)
                verify(!strip.interactive)
            } else {
                verify(strip.interactive, "too wide: the tabs scroll")
                mouseClick(tabs[2])
                verify(inView(tabs[2]))
                w.currentTab = 4
                verify(inView(tabs[4]), "the chosen tab comes into view")
                w.currentTab = 0
                verify(inView(tabs[0]))
            }
        }

        // The loudness target under "Audio": read in French, set by the boxes
        // and the presets, stored on the target itself; the page fits the
        // narrowest window.
        function test_loudness_target() {
            const w = openWindow()
            w.width = 520
            w.currentTab = 3
            App.loudness.target = -23
            App.loudness.tolerance = 1
            App.loudness.luScale = false
            const target = child(w, "loudnessTarget"), tolerance = child(w, "loudnessTolerance")
            compare(target.displayText, "−23,0")
            compare(tolerance.displayText, "1,0")
            mouseClick(child(w, "presetAtsc"))
            compare(App.loudness.target, -24)
            compare(target.displayText, "−24,0")
            // Typed with a comma or a point, either minus; out of range brought back.
            compare(target.valueFromText("−22,5", Qt.locale()), -225)
            compare(target.valueFromText("-22.5", Qt.locale()), -225)
            compare(target.valueFromText("-40", Qt.locale()), -360)
            compare(target.valueFromText("abc", Qt.locale()), -240)
            target.increase()
            target.valueModified()
            compare(App.loudness.target, -23.5)
            tolerance.increase()
            tolerance.valueModified()
            compare(App.loudness.tolerance, 1.5)
            const lu = child(w, "meterScaleLu")
            mouseClick(lu)
            verify(App.loudness.luScale)
            const page = child(w, "audioPage")
            for (const name of ["loudnessTarget", "loudnessTolerance", "presetAtsc", "meterScaleLu"]) {
                const item = child(w, name), at = item.mapToItem(w.contentItem, 0, 0)
                verify(at.x >= 0 && at.x + item.width <= w.width, name + " out of the window: " + (at.x + item.width))
            }
            mouseClick(child(w, "presetEbu"))
            compare(App.loudness.target, -23)
            App.loudness.tolerance = 1
            App.loudness.luScale = false
        }

        function test_font_boxes_data() {
            return [
                { tag: "title font", box: "titleFontBox", property: "titleFont", first: "Police de la charte" },
                { tag: "names font", box: "fontFamilyBox", property: "fontFamily", first: "Système" },
            ]
        }

        function test_font_boxes(data) {
            const w = openWindow()
            const box = child(w, data.box)
            compare(box.currentIndex, 0)
            compare(box.displayText, data.first)
            compare(box.count, w.families.length + 1)

            verify(w.families.length > 0)
            App.brand[data.property] = w.families[0]
            compare(box.currentIndex, 1)
            App.brand[data.property] = "Une police qui n'existe pas"
            compare(box.currentIndex, 0)
            compare(box.displayText, data.first)

            box.activated(w.families.length)
            compare(App.brand[data.property], w.families[w.families.length - 1])
            box.activated(0)
            compare(App.brand[data.property], "")
        }

        function test_missing_title_font_is_still_asked_for() {
            const w = openWindow()
            App.brand.titleFont = "Une police qui n'existe pas"
            compare(child(w, "titleFontBox").displayText, "Police de la charte")
            compare(child(w, "titlePreview").font.family, "Une police qui n'existe pas")
            App.brand.titleFont = ""
            App.brand.fontFamily = "Une autre"
            compare(child(w, "titlePreview").font.family, "Une autre")
        }

        function test_size_label_rounds() {
            const w = openWindow()
            compare(child(w, "titleSizeLabel").text, "42 pt")
            App.brand.titleSize = 35.6
            compare(child(w, "titleSizeLabel").text, "36 pt")
            compare(child(w, "titleSizeSlider").value, 35.6)
            App.brand.titleTracking = 2.5
            compare(child(w, "trackingLabel").text, "2.5")
            App.brand.titleTracking = 0
            compare(child(w, "trackingLabel").text, "0.0")
        }

        function test_weight_box() {
            const w = openWindow()
            const box = child(w, "titleWeightBox")
            compare(box.displayText, "Gras")
            box.activated(5)
            compare(App.brand.titleWeight, 5)
            compare(box.displayText, "Noir")
            compare(child(w, "titlePreview").font.weight, Font.Black)
        }

        function test_preview_text() {
            const w = openWindow()
            const preview = child(w, "titlePreview")
            compare(preview.text, "Mon événement")
            App.brand.titleUppercase = true
            compare(preview.text, "MON ÉVÉNEMENT")
            App.brand.projectName = "Gala d'été"
            compare(preview.text, "GALA D'ÉTÉ")
            App.brand.titleUppercase = false
            compare(preview.text, "Gala d'été")
        }

        function test_preview_stays_in_its_panel_data() {
            return [
                { tag: "short", name: "Gala", size: 42, tracking: 0 },
                { tag: "shrunk", name: "Assemblée générale annuelle", size: 72, tracking: 0 },
                { tag: "too long even at 10 pixels", tracking: 12, size: 72,
                  name: "Assemblée générale annuelle des actionnaires et partenaires, session plénière du matin" },
            ]
        }

        function test_preview_stays_in_its_panel(data) {
            const w = openWindow()
            mouseClick(child(w, "tabCharter"))
            App.brand.projectName = data.name
            App.brand.titleSize = data.size
            App.brand.titleTracking = data.tracking
            const preview = child(w, "titlePreview")
            verify(frames.waitFor(w.contentItem), "a frame drawn")
            verify(preview.contentWidth <= preview.width + 0.5, preview.contentWidth + " > " + preview.width)
            const panel = preview.parent
            const left = preview.mapToItem(panel, 0, 0).x + (preview.width - preview.contentWidth) / 2
            verify(left >= 0 && left + preview.contentWidth <= panel.width + 0.5)
            App.brand.resetTitleStyle()
        }

        function test_reset_button() {
            const w = openWindow()
            mouseClick(child(w, "tabCharter"))
            App.brand.fontFamily = w.families[0]
            App.brand.titleFont = w.families[0]
            App.brand.titleSize = 60
            App.brand.titleWeight = 0
            App.brand.titleColor = "red"
            App.brand.titleUppercase = true
            App.brand.titleTracking = 6
            const reset = child(w, "resetStyle")
            verify(frames.waitFor(w.contentItem), "a frame drawn")
            mouseClick(reset)
            compare(App.brand.titleFont, "")
            compare(App.brand.titleSize, 42)
            compare(App.brand.titleWeight, 3)
            compare(App.brand.titleColor, Qt.color("white"))
            compare(App.brand.titleUppercase, false)
            compare(App.brand.titleTracking, 0)
            compare(App.brand.fontFamily, w.families[0])
            compare(child(w, "titleWeightBox").displayText, "Gras")
        }

        function test_project_field_commits_when_editing_finishes() {
            const w = openWindow()
            mouseClick(child(w, "tabCharter"))
            const field = child(w, "projectField")
            compare(field.placeholderText, "Nom du projet / événement")
            w.requestActivate()
            tryCompare(w, "active", true)
            mouseClick(field)
            tryCompare(field, "activeFocus", true)
            field.selectAll()
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_B)
            compare(App.brand.projectName, "")
            keyClick(Qt.Key_Return)
            compare(App.brand.projectName, "ab")
        }

        function test_controls_disabled_without_logo() {
            const w = openWindow()
            const block = child(w, "companyBlock")
            const remove = findChild(block, "remove"), transparent = findChild(block, "transparent")
            const plate = findChild(block, "plateBox")
            verify(findChild(block, "noLogo").visible)
            verify(!remove.enabled && !transparent.enabled && !plate.enabled)
            verify(findChild(block, "choose").enabled)

            App.brand.setCompanyLogo(logoFile)
            verify(App.brand.companyLogo.toString() !== "")
            verify(!findChild(block, "noLogo").visible)
            verify(remove.enabled && transparent.enabled && plate.enabled)

            // The client's block is unaffected.
            const client = child(w, "clientBlock")
            verify(!findChild(client, "remove").enabled)

            mouseClick(plate)
            verify(App.brand.companyPlate)
            const preview = findChild(block, "preview")
            tryCompare(preview, "status", Image.Ready)
            compare(preview.implicitHeight, Math.ceil(preview.height))
            const plateRect = findChild(block, "plate")
            verify(plateRect.visible)
            compare(plateRect.width, preview.paintedWidth + 20)
            compare(plateRect.height, preview.paintedHeight + 20)
            mouseClick(plate)
            verify(!App.brand.companyPlate)
            verify(!plateRect.visible)

            mouseClick(transparent)
            verify(App.brand.companyTransparent)
            // A logo this large is made transparent on a worker, then shown.
            tryVerify(() => App.brand.companyLogo.toString().indexOf("company_transparent.png?") >= 0, 60000)
            tryCompare(preview, "source", App.brand.companyLogo)
            verify(transparent.checked)

            mouseClick(remove)
            compare(App.brand.companyLogo.toString(), "")
            verify(findChild(block, "noLogo").visible)
            verify(!remove.enabled && !transparent.enabled && !plate.enabled)
            verify(transparent.checked, "the flag stays as it was")
        }
    }

    TestCase {
        name: "NetworkSettings"
        when: windowShown

        function cleanup() {
            App.network.groups = ""
            App.network.extraAddresses = ""
        }

        function test_fields_write_what_the_rules_keep() {
            const w = createTemporaryObject(settingsComponent, root)
            w.show()
            verify(frames.waitFor(w.contentItem), "a frame drawn")
            const tab = findChild(w.contentItem, "tabNetwork")
            mouseClick(tab)
            compare(w.currentTab, 4)
            const groups = findChild(w.contentItem, "groupsField")
            compare(groups.text, "public")
            w.requestActivate()
            tryCompare(w, "active", true)
            mouseClick(groups)
            tryCompare(groups, "activeFocus", true)
            groups.text = "plateau, b!"
            keyClick(Qt.Key_Return)
            compare(App.network.groups, "plateau")
            compare(findChild(w.contentItem, "refused").text, "Groupes ignorés : b!")
            const addresses = findChild(w.contentItem, "addressesField")
            mouseClick(addresses)
            tryCompare(addresses, "activeFocus", true)
            addresses.text = "10.0.0.9"
            keyClick(Qt.Key_Return)
            compare(App.network.extraAddresses, "10.0.0.9")
            compare(findChild(w.contentItem, "refused").text, "")
            // Left, the field shows what is kept.
            compare(groups.text, "plateau")
        }
    }

    TestCase {
        name: "AboutWindow"
        when: windowShown

        function test_fixed_size_and_texts() {
            const w = createTemporaryObject(aboutComponent, root)
            w.show()
            verify(frames.waitFor(w.contentItem), "a frame drawn")
            compare(w.title, "À propos")
            compare(w.width, 440)
            compare(w.height, 620)
            compare(w.minimumWidth, 440)
            compare(w.maximumWidth, 440)
            compare(w.minimumHeight, 620)
            compare(w.maximumHeight, 620)
            compare(findChild(w.contentItem, "version").text,
                    "Version 1.0 · " + (Qt.platform.os === "windows" ? "Windows"
                                        : Qt.platform.os === "linux" ? "Linux" : "macOS"))
            const logo = findChild(w.contentItem, "aboutLogo")
            tryCompare(logo, "status", Image.Ready)
            compare(logo.width, 360)
            compare(logo.height, 360)
            // Drawn in the accent, not the rich text's own pure blue.
            const label = findChild(w.contentItem, "ndiLink")
            const at = label.mapToItem(w.contentItem, 0, 0)
            const image = grabImage(w.contentItem)
            let accent = 0
            for (let y = at.y; y < at.y + label.height; ++y) {
                for (let x = at.x; x < at.x + label.width; ++x) {
                    const c = image.pixel(x, y)
                    // Edges blend into the black; the strokes' cores show the colour.
                    verify(!Qt.colorEqual(c, "#0000ff"), "pure blue at " + x + ", " + y)
                    if (Qt.colorEqual(c, Theme.accent))
                        ++accent
                }
            }
            verify(accent > 20, accent + " pixels in the accent")
            verify(findChild(w.contentItem, "ndiLicense").flat)
        }
    }
}
