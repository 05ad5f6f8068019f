import QtQuick
import QtTest
import Halvaro

// The banner's logos and title, the toolbar's name style and the tiles' labels.
Item {
    id: root
    width: 1600
    height: 400

    Banner {
        id: banner
        width: 1400
    }

    MainToolbar {
        id: bar
        y: 130
        width: 1600
    }

    TileView {
        id: tile
        y: 200
        width: 400
        height: 200
        tile: App.slotAt(0)
    }

    Component {
        id: mainComponent
        Main {}
    }

    TestCase {
        name: "Brand"
        when: windowShown

        readonly property url logoFile: Qt.resolvedUrl("../../resources/logo.png")

        function init() {
            App.brand.clearCompanyLogo()
            App.brand.clearClientLogo()
            App.brand.companyPlate = false
            App.brand.clientPlate = false
            App.brand.companyTransparent = false
            App.brand.clientTransparent = false
            App.brand.resetTitleStyle()
            App.brand.fontFamily = ""
            App.brand.projectName = ""
            App.labels.show = true
            App.labels.size = 12
            App.labels.bold = true
            App.labels.color = "white"
            bar.width = 1600
        }

        function test_logo_zones() {
            const company = findChild(banner, "companyZone"), client = findChild(banner, "clientZone")
            const add = findChild(company, "addLogo")
            verify(add.visible)
            compare(add.text, "+ Logo prestataire")
            compare(findChild(client, "addLogo").text, "+ Logo client")
            verify(!findChild(company, "logo").visible)

            App.brand.setCompanyLogo(logoFile)
            App.brand.setClientLogo(logoFile)
            const logo = findChild(company, "logo"), clientLogo = findChild(client, "logo")
            tryCompare(logo, "status", Image.Ready)
            tryCompare(clientLogo, "status", Image.Ready)
            // The 1254 × 1254 file is decoded at the size the zone shows.
            compare(logo.implicitHeight, 88)
            compare(logo.implicitWidth, 88)
            verify(!add.visible)
            compare(logo.height, 88)
            compare(logo.width, Math.min(340, company.width))
            compare(logo.x, 0)
            compare(clientLogo.x + clientLogo.width, client.width)

            // Plates follow the painted image, 8 pixels beyond it on every side.
            App.brand.companyPlate = true
            App.brand.clientPlate = true
            const plate = findChild(company, "logoPlate"), clientPlate = findChild(client, "logoPlate")
            verify(plate.visible && clientPlate.visible)
            compare(plate.x, -8)
            compare(plate.width, logo.paintedWidth + 16)
            compare(plate.height, logo.paintedHeight + 16)
            compare(clientPlate.x + clientPlate.width, client.width + 8)
            compare(clientPlate.x, clientLogo.x + clientLogo.width - clientLogo.paintedWidth - 8)

            // The logo menu's toggles and removal.
            const menu = findChild(company, "logoMenu")
            findChild(company, "transparentItem").triggered()
            verify(App.brand.companyTransparent)
            verify(findChild(company, "transparentItem").checked)
            findChild(company, "plateItem").triggered()
            verify(!App.brand.companyPlate)
            verify(!plate.visible)
            findChild(company, "removeItem").triggered()
            compare(App.brand.companyLogo.toString(), "")
            verify(add.visible, "the button is back at once")
            verify(!logo.visible)
            verify(clientLogo.visible)
        }

        function test_title_style_data() {
            return [
                { tag: "weight 3 bold", weight: 3, expected: Font.Bold },
                { tag: "weight 0 normal", weight: 0, expected: Font.Normal },
                { tag: "weight 5 black", weight: 5, expected: Font.Black },
            ]
        }

        function test_title_style(data) {
            const title = findChild(banner, "bannerTitle")
            App.brand.titleWeight = data.weight
            compare(title.font.weight, data.expected)
        }

        function test_title_text() {
            const title = findChild(banner, "bannerTitle")
            compare(title.text, "Nom du projet / événement")
            compare(title.opacity, 0.35)
            App.brand.projectName = "   "
            compare(title.text, "   ")
            compare(title.opacity, 1)
            App.brand.projectName = "Gala d'été"
            App.brand.titleUppercase = true
            compare(title.text, "GALA D'ÉTÉ")
            App.brand.titleColor = "#ffcc00"
            compare(title.color, Qt.color("#ffcc00"))
            App.brand.titleSize = 50
            App.brand.titleTracking = 3
            compare(title.font.pixelSize, 50)
            compare(title.font.letterSpacing, 3)
            App.brand.fontFamily = "DejaVu Serif"
            compare(title.font.family, "DejaVu Serif")
            App.brand.titleFont = "DejaVu Sans Mono"
            compare(title.font.family, "DejaVu Sans Mono")
        }

        function test_long_title_shrinks_then_elides() {
            const title = findChild(banner, "bannerTitle")
            App.brand.projectName = "Assemblée générale annuelle des régies vidéo"
            verify(frames.waitFor(title), "a frame drawn")
            verify(title.fontInfo.pixelSize < 42 && title.fontInfo.pixelSize >= 18)
            verify(!title.truncated)
            App.brand.projectName = "Assemblée générale annuelle des régies vidéo et des équipes techniques de plateau, édition du printemps"
            verify(frames.waitFor(title), "a frame drawn")
            compare(title.fontInfo.pixelSize, 18)
            verify(title.truncated)
        }

        function test_title_editor() {
            const title = findChild(banner, "bannerTitle"), editor = findChild(banner, "titleEditor")
            App.brand.projectName = "Avant"
            verify(!editor.visible)
            mouseClick(findChild(banner, "titleArea"))
            verify(editor.visible)
            verify(!title.visible)
            verify(editor.activeFocus)
            compare(editor.text, "Avant")
            compare(editor.selectedText, "Avant")
            compare(editor.font.pixelSize, 36)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Escape)
            verify(!editor.visible)
            compare(App.brand.projectName, "Avant")

            mouseClick(findChild(banner, "titleArea"))
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_B)
            keyClick(Qt.Key_Return)
            verify(!editor.visible)
            verify(title.visible)
            compare(App.brand.projectName, "ab")

            // Losing the focus writes too.
            mouseClick(findChild(banner, "titleArea"))
            keyClick(Qt.Key_C)
            bar.forceActiveFocus()
            verify(!editor.visible)
            compare(App.brand.projectName, "c")
        }

        function test_name_style_group() {
            const pill = findChild(bar, "nameStylePill")
            verify(pill.visible)
            verify(!findChild(bar, "nameStyleButton").visible)
            const names = findChild(pill, "namesBox"), slider = findChild(pill, "labelSizeSlider")
            const bold = findChild(pill, "boldButton"), swatch = findChild(pill, "labelColorSwatch")
            compare(slider.from, 9)
            compare(slider.to, 48)
            compare(slider.width, 90)
            compare(bold.width, 34)
            compare(swatch.width, 36)
            compare(swatch.height, 24)
            verify(slider.enabled && bold.enabled)
            mouseClick(names)
            verify(!App.labels.show)
            verify(!slider.enabled && !bold.enabled)
            verify(!findChild(tile, "header").visible)
            mouseClick(names)
            verify(App.labels.show)
            mouseClick(bold)
            verify(!App.labels.bold)
            verify(!bold.checked)
            App.labels.color = "#00ff00"
            compare(swatch.color, Qt.color("#00ff00"))
            App.labels.size = 30
            compare(slider.value, 30)
        }

        function test_name_style_behind_a_button() {
            bar.width = 1200
            waitForItemPolished(findChild(bar, "row"))
            verify(!findChild(bar, "nameStylePill").visible)
            const button = findChild(bar, "nameStyleButton")
            verify(button.visible)
            compare(button.text, "Aa")
            compare(button.width, 48)
            compare(button.tip, "Noms des fenêtres : affichage, taille, gras, couleur")
            mouseClick(button)
            const popup = findChild(bar, "nameStylePopup")
            tryCompare(popup, "opened", true)
            compare(popup.padding, 12)
            compare(popup.y, button.height + 6)
            popup.close()
        }

        function test_settings_button() {
            const button = findChild(bar, "settingsButton")
            compare(button.text, "⚙  Réglages")
            compare(button.tip, "Logos et charte graphique (" + (Qt.platform.os === "osx" ? "⌘" : "Ctrl+") + ",)")
            const spy = createTemporaryQmlObject("import QtTest; SignalSpy {}", root)
            spy.target = bar
            spy.signalName = "settingsRequested"
            mouseClick(button)
            compare(spy.count, 1)
            bar.width = 1000
            waitForItemPolished(findChild(bar, "row"))
            compare(button.text, "⚙")
            compare(button.width, 44)
        }

        function test_tile_label_style() {
            const header = findChild(tile, "header"), name = findChild(tile, "name")
            compare(header.height, 26)
            App.labels.size = 20
            compare(header.height, 38)
            compare(name.font.pixelSize, 20)
            App.labels.bold = false
            compare(name.font.bold, false)
            App.labels.color = "#ff8800"
            compare(name.color, Qt.color("#ff8800"))
            App.brand.fontFamily = "DejaVu Serif"
            compare(name.font.family, "DejaVu Serif")
        }

        function test_tile_menu_ends_with_the_ndi_site() {
            tile.openSourceMenu(tile, 0, 0)
            const menu = findChild(tile, "sourceMenu")
            compare(menu.itemAt(menu.count - 1).text, "Sources NDI® · ndi.video")
            menu.close()
        }

        function test_main_menus_and_windows() {
            const w = createTemporaryObject(mainComponent, root)
            const bar = w.menuBar
            compare(bar.count, 4)
            const halvaro = bar.menuAt(0), file = bar.menuAt(1), view = bar.menuAt(2), help = bar.menuAt(3)
            compare(halvaro.title, "Halvaro")
            compare(file.title, "Fichier")
            compare(file.itemAt(0).text, "Ouvrir un spectacle…")
            compare(file.itemAt(1).text, "Enregistrer le spectacle…")
            compare(halvaro.itemAt(0).text, "Réglages…")
            compare(halvaro.itemAt(0).action.shortcut, "Ctrl+,")
            compare(halvaro.itemAt(1).text, "À propos de Halvaro NDI Multiviewer")
            compare(halvaro.itemAt(3).text, "Quitter")
            compare(view.title, "Affichage")
            compare(view.itemAt(0).text, "Mur plein écran")
            compare(view.itemAt(0).action.shortcut, "F11")
            compare(view.itemAt(1).text, "Écran du mur")
            compare(help.title, "Aide")
            compare(help.itemAt(0).text, "Notice de Halvaro NDI Multiviewer")
            compare(help.itemAt(0).action.shortcut, "Ctrl+?")
            compare(help.itemAt(2).text, "Site NDI® (ndi.video)")
            compare(help.itemAt(3).text, "Licence NDI®")

            // The show window lists what a show would change; with none opened, Appliquer says so.
            const shows = findChild(w, "showWindow")
            verify(shows && !shows.visible)
            shows.present("Ce spectacle change :", ["Sortie 3 : Caméra 2 → Caméra 4", "2 scènes ajoutées"], true)
            tryCompare(shows, "visible", true)
            compare(findChild(shows, "showChanges").count, 2)
            const apply = findChild(shows, "showApply")
            verify(apply.visible)
            apply.clicked()
            compare(findChild(shows, "showHeading").text, "Aucun spectacle ouvert")
            verify(!apply.visible)
            shows.close()

            const settings = findChild(w, "settingsWindow"), about = findChild(w, "aboutWindow")
            verify(settings && about)
            verify(!settings.visible && !about.visible)
            halvaro.itemAt(0).action.trigger()
            tryCompare(settings, "visible", true)
            halvaro.itemAt(1).action.trigger()
            tryCompare(about, "visible", true)
            settings.close()
            about.close()
            verify(!settings.visible)
            w.openSettings()
            verify(settings.visible)
            settings.close()
        }
    }
}
