import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Halvaro

// "Réglages": the two logos, the graphic charter, tally, audio and the NDI network. Every control reads and
// writes App; the window itself keeps only its current tab.
ApplicationWindow {
    id: root

    property int currentTab: 0
    // Read once, when the window is created.
    readonly property var families: Qt.fontFamilies()

    title: "Réglages"
    width: 580
    height: 740
    minimumWidth: 520
    minimumHeight: 560
    color: Theme.panel

    palette {
        window: Theme.panel
        windowText: "white"
        base: Theme.field
        alternateBase: Theme.fieldAlternate
        text: "white"
        button: Theme.button
        buttonText: "white"
        brightText: "white"
        highlight: Theme.accent
        highlightedText: "white"
        placeholderText: Theme.placeholder
        light: Theme.light
        midlight: Theme.midlight
        mid: Theme.mid
        dark: Theme.dark
        shadow: Theme.shadow
        toolTipBase: Theme.field
        toolTipText: "white"
        // Disabled controls must read as disabled.
        disabled.text: Theme.placeholder
        disabled.buttonText: Theme.placeholder
        disabled.windowText: Theme.placeholder
    }

    component LogoBlock: ColumnLayout {
        id: block
        property string title
        property url source
        property bool transparent
        property bool plate
        readonly property bool shown: image.visible
        signal choose()
        signal remove()
        signal setTransparent(bool on)
        signal setPlate(bool on)

        spacing: 6

        Label {
            text: block.title
            font.bold: true
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 140
            radius: 8
            color: Theme.logoWell
            border.color: Theme.logoWellBorder

            Rectangle {
                objectName: "plate"
                anchors.centerIn: image
                width: image.paintedWidth + 20
                height: image.paintedHeight + 20
                radius: 8
                color: Theme.logoCard
                visible: block.plate && image.visible && image.status === Image.Ready
            }

            Image {
                id: image
                objectName: "preview"
                anchors.fill: parent
                anchors.margins: 22
                source: block.source
                // Off the GUI thread and at the height shown; the width follows, so
                // resizing the window does not decode the logo again.
                asynchronous: true
                sourceSize.height: Math.ceil(height * Screen.devicePixelRatio)
                fillMode: Image.PreserveAspectFit
                smooth: true
                mipmap: true
                visible: block.source.toString() !== ""
            }

            Label {
                objectName: "noLogo"
                anchors.centerIn: parent
                text: "Aucun logo"
                color: Theme.muted
                visible: !image.visible
            }
        }

        RowLayout {
            Layout.fillWidth: true

            Button {
                objectName: "choose"
                text: "Choisir…"
                onClicked: block.choose()
            }
            Button {
                objectName: "remove"
                text: "Retirer"
                enabled: block.shown
                onClicked: block.remove()
            }
            Item {
                Layout.fillWidth: true
            }
            CheckBox {
                objectName: "transparent"
                text: "Fond blanc transparent"
                checked: block.transparent
                enabled: block.shown
                onToggled: {
                    block.setTransparent(checked)
                    checked = Qt.binding(() => block.transparent)
                }
            }
            CheckBox {
                objectName: "plateBox"
                text: "Plaque claire"
                checked: block.plate
                enabled: block.shown
                onToggled: {
                    block.setPlate(checked)
                    checked = Qt.binding(() => block.plate)
                }
            }
        }
    }

    component TabChoice: Button {
        id: tab
        required property int index
        // As wide as its text: five side by side in the narrowest window.
        width: Math.max(72, implicitContentWidth + 24)
        checkable: true
        checked: index === root.currentTab
        onClicked: {
            root.currentTab = index
            checked = Qt.binding(() => index === root.currentTab)
        }
        background: Rectangle {
            radius: 6
            color: tab.checked ? Theme.accent : Theme.control
        }
    }

    // A page: scrolls vertically, its column 16 pixels in and 32 narrower.
    component SettingsPage: Flickable {
        id: page
        default property alias content: column.data
        property alias spacing: column.spacing

        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 16
            width: page.width - 32

            Item {
                Layout.preferredHeight: 4
            }
        }
    }

    FileDialog {
        id: fileDialog
        objectName: "settingsFileDialog"
        property bool forClient: false
        nameFilters: ["Images (*.png *.jpg *.jpeg *.tif *.tiff *.bmp *.gif *.webp)"]
        onAccepted: forClient ? App.brand.setClientLogo(selectedFile) : App.brand.setCompanyLogo(selectedFile)
    }

    ColorDialog {
        id: colorDialog
        objectName: "titleColorDialog"
        onAccepted: App.brand.titleColor = selectedColor
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 46
            color: Theme.bar

            // Centred while the tabs fit; with a wider font they scroll sideways
            // rather than run off both edges, and the chosen one is kept in view.
            Flickable {
                id: tabStrip
                objectName: "tabStrip"
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                contentWidth: tabRow.width
                contentHeight: height
                interactive: contentWidth > width
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                ScrollBar.horizontal: ScrollBar {
                    policy: tabStrip.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
                }

                readonly property int current: root.currentTab
                onCurrentChanged: show(tabRow.children[current])

                function show(tab) {
                    if (tab.x < contentX)
                        contentX = tab.x
                    else if (tab.x + tab.width > contentX + width)
                        contentX = tab.x + tab.width - width
                }

                Row {
                    id: tabRow
                    objectName: "tabRow"
                    x: Math.max(0, (tabStrip.width - width) / 2)
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6

                    TabChoice {
                        objectName: "tabLogos"
                        index: 0
                        text: "Logos"
                    }
                    TabChoice {
                        objectName: "tabCharter"
                        index: 1
                        text: "Charte graphique"
                    }
                    TabChoice {
                        objectName: "tabTally"
                        index: 2
                        text: "Tally (TSL)"
                    }
                    TabChoice {
                        objectName: "tabAudio"
                        index: 3
                        text: "Audio"
                    }
                    TabChoice {
                        objectName: "tabNetwork"
                        index: 4
                        text: "Réseau NDI"
                    }
                }
            }
        }

        StackLayout {
            objectName: "pages"
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: root.currentTab

            SettingsPage {
                objectName: "logosPage"
                spacing: 18

                LogoBlock {
                    objectName: "companyBlock"
                    Layout.fillWidth: true
                    title: "Logo prestataire / société"
                    source: App.brand.companyLogo
                    transparent: App.brand.companyTransparent
                    plate: App.brand.companyPlate
                    onChoose: {
                        fileDialog.forClient = false
                        fileDialog.open()
                    }
                    onRemove: App.brand.clearCompanyLogo()
                    onSetTransparent: on => App.brand.companyTransparent = on
                    onSetPlate: on => App.brand.companyPlate = on
                }

                LogoBlock {
                    objectName: "clientBlock"
                    Layout.fillWidth: true
                    title: "Logo client / événement"
                    source: App.brand.clientLogo
                    transparent: App.brand.clientTransparent
                    plate: App.brand.clientPlate
                    onChoose: {
                        fileDialog.forClient = true
                        fileDialog.open()
                    }
                    onRemove: App.brand.clearClientLogo()
                    onSetTransparent: on => App.brand.clientTransparent = on
                    onSetPlate: on => App.brand.clientPlate = on
                }

                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    color: Theme.muted
                    font.pixelSize: 11
                    text: "Affichés dans le bandeau et sur les mires générées. « Fond blanc transparent » retire le blanc relié aux bords (l'intérieur du logo est conservé). « Plaque claire » place le logo sur un cadre clair, utile pour un logo sombre."
                }
            }

            SettingsPage {
                objectName: "charterPage"
                spacing: 10

                Label {
                    text: "Projet"
                    font.bold: true
                }
                TextField {
                    objectName: "projectField"
                    Layout.fillWidth: true
                    text: App.brand.projectName
                    placeholderText: "Nom du projet / événement"
                    onEditingFinished: App.brand.projectName = text
                }

                Label {
                    Layout.topMargin: 10
                    text: "Écriture du titre du projet"
                    font.bold: true
                }

                GridLayout {
                    Layout.fillWidth: true
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 8

                    Label {
                        text: "Police"
                    }
                    ComboBox {
                        objectName: "titleFontBox"
                        Layout.fillWidth: true
                        model: ["Police de la charte"].concat(root.families)
                        currentIndex: App.brand.titleFont === "" ? 0 : root.families.indexOf(App.brand.titleFont) + 1
                        onActivated: index => App.brand.titleFont = index === 0 ? "" : root.families[index - 1]
                    }

                    Label {
                        text: "Taille"
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Slider {
                            objectName: "titleSizeSlider"
                            Layout.fillWidth: true
                            from: 20
                            to: 72
                            stepSize: 1
                            snapMode: Slider.SnapAlways
                            value: App.brand.titleSize
                            onMoved: App.brand.titleSize = value
                        }
                        Label {
                            objectName: "titleSizeLabel"
                            Layout.preferredWidth: 48
                            text: Math.round(App.brand.titleSize) + " pt"
                            font.family: Theme.mono
                        }
                    }

                    Label {
                        text: "Graisse"
                    }
                    ComboBox {
                        objectName: "titleWeightBox"
                        Layout.fillWidth: true
                        model: ["Normal", "Moyen", "Demi-gras", "Gras", "Très gras", "Noir"]
                        currentIndex: App.brand.titleWeight
                        onActivated: index => App.brand.titleWeight = index
                    }

                    Label {
                        text: "Couleur"
                    }
                    Rectangle {
                        objectName: "titleColorSwatch"
                        Layout.preferredWidth: 48
                        Layout.preferredHeight: 24
                        radius: 5
                        color: App.brand.titleColor
                        border.color: "#666"

                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: {
                                colorDialog.selectedColor = App.brand.titleColor
                                colorDialog.open()
                            }
                        }
                    }

                    Label {
                        text: "Majuscules"
                    }
                    CheckBox {
                        objectName: "uppercaseBox"
                        text: "Tout en majuscules"
                        checked: App.brand.titleUppercase
                        onToggled: {
                            App.brand.titleUppercase = checked
                            checked = Qt.binding(() => App.brand.titleUppercase)
                        }
                    }

                    Label {
                        text: "Espacement"
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Slider {
                            objectName: "trackingSlider"
                            Layout.fillWidth: true
                            from: 0
                            to: 12
                            stepSize: 0.5
                            snapMode: Slider.SnapAlways
                            value: App.brand.titleTracking
                            onMoved: App.brand.titleTracking = value
                        }
                        Label {
                            objectName: "trackingLabel"
                            Layout.preferredWidth: 48
                            text: App.brand.titleTracking.toFixed(1)
                            font.family: Theme.mono
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 90
                    radius: 8
                    color: Theme.titlePreview

                    Text {
                        objectName: "titlePreview"
                        anchors.fill: parent
                        anchors.margins: 10
                        readonly property string name: App.brand.projectName !== "" ? App.brand.projectName : "Mon événement"
                        text: App.brand.titleUppercase ? name.toUpperCase() : name
                        color: App.brand.titleColor
                        font.family: FontFamilies.title(App.brand.titleFont, App.brand.fontFamily)
                        font.pixelSize: App.brand.titleSize
                        font.weight: App.brand.titleFontWeight
                        font.letterSpacing: App.brand.titleTracking
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        // Shrunk to fit, down to 10 pixels; a longer title is then elided
                        // rather than drawn past the panel.
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 10
                        elide: Text.ElideRight
                    }
                }

                Button {
                    objectName: "resetStyle"
                    text: "Rétablir le style par défaut"
                    onClicked: App.brand.resetTitleStyle()
                }

                Label {
                    Layout.topMargin: 10
                    text: "Police des noms et du bandeau"
                    font.bold: true
                }
                ComboBox {
                    objectName: "fontFamilyBox"
                    Layout.fillWidth: true
                    model: ["Système"].concat(root.families)
                    currentIndex: App.brand.fontFamily === "" ? 0 : root.families.indexOf(App.brand.fontFamily) + 1
                    onActivated: index => App.brand.fontFamily = index === 0 ? "" : root.families[index - 1]
                }
                Label {
                    objectName: "fontSample"
                    text: "Aperçu : Régie vidéo — Mur LED 6 × 3,4 m"
                    font.pixelSize: 14
                    font.family: FontFamilies.labels(App.brand.fontFamily)
                }

                Item {
                    Layout.preferredHeight: 12
                }
            }

            SettingsPage {
                objectName: "tallyPage"

                TallySettings {
                    Layout.fillWidth: true
                }
            }

            SettingsPage {
                objectName: "audioPage"

                AudioSettings {
                    Layout.fillWidth: true
                }
            }

            SettingsPage {
                objectName: "networkPage"

                NetworkSettings {
                    Layout.fillWidth: true
                }
            }
        }
    }
}
