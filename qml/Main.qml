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
        window: "#1c1c1e"
        windowText: "white"
        base: "#2a2a2d"
        alternateBase: "#323236"
        text: "white"
        button: "#333336"
        buttonText: "white"
        brightText: "white"
        highlight: Theme.accent
        highlightedText: "white"
        placeholderText: "#8a8a8e"
        light: "#555558"
        midlight: "#444447"
        mid: "#3a3a3d"
        dark: "#111113"
        shadow: "#000000"
        toolTipBase: "#2a2a2d"
        toolTipText: "white"
        // Disabled controls must read as disabled.
        disabled.text: "#8a8a8e"
        disabled.buttonText: "#8a8a8e"
        disabled.windowText: "#8a8a8e"
    }

    menuBar: MenuBar {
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
            title: "Aide"

            Action {
                text: "Notice de Halvaro NDI Multiviewer"
                shortcut: "Ctrl+?"
                onTriggered: App.openNotice()
            }
            MenuSeparator {}
            Action {
                text: "Site NDI® (ndi.video)"
                onTriggered: App.openNdiSite()
            }
            Action {
                text: "Licence NDI®"
                onTriggered: App.openNdiLicense()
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

    Connections {
        target: App
        function onOpenFailed(reason, address) {
            openFailedWindow.report(reason, address)
        }
    }

    component ViewerScreen: ColumnLayout {
        spacing: 0

        MainToolbar {
            Layout.fillWidth: true
            onSettingsRequested: window.openSettings()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            TileGrid {
                objectName: "tileGrid"
                anchors.fill: parent
                visible: App.focused < 0
            }

            Tile {
                objectName: "focusedTile"
                anchors.fill: parent
                visible: App.focused >= 0
                slot: App.focused >= 0 ? App.slotAt(App.focused) : null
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
        }

        // Only the screen of the current mode exists.
        Loader {
            objectName: "screen"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: App.mode === "viewer" ? viewerScreen : routerScreen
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
