import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

ApplicationWindow {
    id: window

    function openSettings() {
        settingsWindow.show()
        settingsWindow.raise()
        settingsWindow.requestActivate()
    }

    // The wall alone, full screen on the chosen monitor: no menu, banner or toolbar.
    property bool wallShown: false
    // Where the window was before, to go back there.
    property var normalScreen: null
    property rect normalGeometry

    function showWall() {
        if (wallShown || App.mode !== App.ViewerMode)
            return
        normalScreen = screen
        normalGeometry = Qt.rect(x, y, width, height)
        const chosen = wallScreens.index
        const target = chosen >= 0 && chosen < Qt.application.screens.length
                ? Qt.application.screens[chosen] : screen
        wallShown = true
        placeWall(target)
    }

    function placeWall(target) {
        screen = target
        // Without a window manager nothing else gives the window the monitor's size.
        x = target.virtualX
        y = target.virtualY
        width = target.width
        height = target.height
        showFullScreen()
        // Moved to another monitor, the window is made again: keep the keys (Escape) on it.
        requestActivate()
    }

    function leaveWall() {
        if (!wallShown)
            return
        wallShown = false
        showNormal()
        if (normalScreen)
            screen = normalScreen
        x = normalGeometry.x
        y = normalGeometry.y
        width = normalGeometry.width
        height = normalGeometry.height
        requestActivate()
    }

    function chooseWallScreen(index) {
        wallScreens.index = index
        if (wallShown && index >= 0 && index < Qt.application.screens.length)
            placeWall(Qt.application.screens[index])
    }

    function openAbout() {
        aboutWindow.show()
        aboutWindow.raise()
        aboutWindow.requestActivate()
    }

    visible: true
    width: 1400
    height: 900
    minimumWidth: 860
    minimumHeight: 560
    color: Theme.window
    title: Qt.platform.os === "windows" ? "" : "Halvaro Multiviewer"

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

    menuBar: MenuBar {
        visible: !window.wallShown

        FitMenu {
            title: "Halvaro"

            Action {
                text: "Réglages…"
                shortcut: "Ctrl+,"
                onTriggered: window.openSettings()
            }
            Action {
                text: "À propos de Halvaro NDI Multiviewer"
                onTriggered: window.openAbout()
            }
            MenuSeparator {}
            Action {
                text: "Quitter"
                shortcut: StandardKey.Quit
                onTriggered: Qt.quit()
            }
        }

        FitMenu {
            title: "Fichier"

            Action {
                text: "Ouvrir un spectacle…"
                shortcut: StandardKey.Open
                onTriggered: showWindow.openShow()
            }
            Action {
                text: "Enregistrer le spectacle…"
                shortcut: StandardKey.Save
                onTriggered: showWindow.saveShow()
            }
        }

        FitMenu {
            title: "Affichage"

            Action {
                objectName: "wallAction"
                text: "Mur plein écran"
                shortcut: "F11"
                enabled: App.mode === App.ViewerMode
                onTriggered: window.wallShown ? window.leaveWall() : window.showWall()
            }
            FitMenu {
                id: wallScreenMenu
                objectName: "wallScreenMenu"
                title: "Écran du mur"

                Instantiator {
                    model: wallScreens.names
                    delegate: MenuItem {
                        required property int index
                        required property string modelData
                        text: modelData
                        checkable: true
                        checked: wallScreens.index === index
                        onTriggered: {
                            checked = Qt.binding(() => wallScreens.index === index)
                            window.chooseWallScreen(index)
                        }
                    }
                    onObjectAdded: (index, object) => wallScreenMenu.insertItem(index, object)
                    onObjectRemoved: (index, object) => wallScreenMenu.removeItem(object)
                }
            }
        }

        FitMenu {
            title: "Aide"

            Action {
                text: "Notice de Halvaro NDI Multiviewer"
                shortcut: "Ctrl+?"
                onTriggered: App.documents.openNotice()
            }
            MenuSeparator {}
            Action {
                text: "Site NDI® (ndi.video)"
                onTriggered: App.documents.openNdiSite()
            }
            Action {
                text: "Licence NDI®"
                onTriggered: App.documents.openNdiLicense()
            }
        }
    }

    // Created with the main window, hidden until asked for; closing only hides them.
    SettingsWindow {
        id: settingsWindow
        objectName: "settingsWindow"
    }

    AboutWindow {
        id: aboutWindow
        objectName: "aboutWindow"
    }

    OpenFailedWindow {
        id: openFailedWindow
        objectName: "openFailedWindow"
    }

    ShowWindow {
        id: showWindow
        objectName: "showWindow"
    }

    Connections {
        target: App.documents
        function onOpenFailed(reason, address) {
            openFailedWindow.report(reason, address)
        }
    }

    Connections {
        target: App
        function onModeChanged() {
            if (App.mode !== App.ViewerMode)
                window.leaveWall()
        }
    }

    WallScreens {
        id: wallScreens
        objectName: "wallScreens"
    }

    // Escape steps back: out of the single-tile view first, then out of full screen.
    // Popups and menus take it first while one is open.
    Shortcut {
        objectName: "escapeShortcut"
        sequence: "Escape"
        enabled: App.mode === App.ViewerMode && (App.layout.focused >= 0 || window.wallShown)
        onActivated: {
            if (App.layout.focused >= 0)
                App.layout.focused = -1
            else
                window.leaveWall()
        }
    }

    component ViewerScreen: ColumnLayout {
        spacing: 0

        MainToolbar {
            objectName: "mainToolbar"
            Layout.fillWidth: true
            visible: !window.wallShown
            onSettingsRequested: window.openSettings()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            TileGrid {
                objectName: "tileGrid"
                anchors.fill: parent
                visible: App.layout.focused < 0
                wallMode: window.wallShown
            }

            TileView {
                objectName: "focusedTile"
                anchors.fill: parent
                visible: App.layout.focused >= 0
                wallMode: window.wallShown
                tile: App.layout.focused >= 0 ? App.slotAt(App.layout.focused) : null
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Every window shares one tool tip; its words often hold source names,
        // which come from the network and must never be read as markup.
        Component.onCompleted: ToolTip.toolTip.contentItem.textFormat = Text.PlainText

        Banner {
            Layout.fillWidth: true
            visible: !window.wallShown
        }

        // Only the screen of the current mode exists.
        Loader {
            objectName: "screen"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: App.mode === App.ViewerMode ? viewerScreen : routerScreen
        }
    }

    Component {
        id: viewerScreen
        ViewerScreen {}
    }

    Component {
        id: routerScreen
        RouterView {}
    }
}
