import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Halvaro

// The router screen ("Grille NDI"): toolbar, scene bar, the matrix of inputs
// against outputs, and the viewer, docked at the right or in its own window.
Rectangle {
    id: root
    readonly property RouterEngine router: App.router

    // The inputs' names take less room on a narrow screen, and the outputs'
    // columns narrow (to 112 at least) so that as many as possible show.
    readonly property int labelWidth: width >= 1500 ? 290 : 220
    readonly property real columnWidth: Math.max(112, Math.min(148, Math.floor(
        (columns.width - 16) / Math.max(1, router.outputCount)) - 8))
    readonly property int headerHeight: 190
    readonly property int rowHeight: 40
    readonly property int rowSpacing: 6
    readonly property int level: levelFor(width)
    // Bound only for the first value, then followed through the signal (syncViewer):
    // a panel that appears makes the engine emit viewerChanged again while the
    // loader is still creating it, which a binding would take for a loop.
    property bool dockedViewer: App.router.viewerShown && !App.router.viewerDetached
    property bool detachedViewer: App.router.viewerDetached
    readonly property alias detachedWindow: detachedLoader.item

    function levelFor(w) {
        return w >= 1250 ? 0 : w >= 980 ? 1 : 2
    }

    function toggleViewer() {
        if (router.viewerDetached && detachedLoader.item) {
            detachedLoader.item.raise()
            detachedLoader.item.requestActivate()
        } else {
            router.viewerShown = !router.viewerShown
        }
    }

    function syncViewer() {
        dockedViewer = router.viewerShown && !router.viewerDetached
        detachedViewer = router.viewerDetached
    }

    Connections {
        target: root.router
        function onViewerChanged() {
            root.syncViewer()
        }
    }
    Component.onCompleted: syncViewer()

    color: Theme.routerBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "routerToolbar"
            Layout.fillWidth: true
            implicitHeight: 54
            color: Theme.bar

            RowLayout {
                objectName: "toolbarRow"
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                spacing: 12

                ModeSwitch {
                    objectName: "modeSwitch"
                    compact: root.level === 2
                }

                Pill {
                    Label {
                        objectName: "outputsLabel"
                        visible: root.level === 0
                        text: "Sorties"
                        color: Theme.muted
                        font.pixelSize: 11
                    }
                    CountBox {
                        objectName: "outputCountBox"
                        from: 1
                        to: 16
                        value: root.router.outputCount
                        onValueModified: root.router.outputCount = value
                        Layout.preferredWidth: 92
                    }
                }

                Item {
                    Layout.fillWidth: true
                }

                RouterButton {
                    id: viewerButton
                    objectName: "viewerButton"
                    glyph: "👁"
                    word: "Visualiseur"
                    compact: root.level > 0
                    checkable: true
                    checked: root.router.viewerShown || root.router.viewerDetached
                    onClicked: {
                        checked = Qt.binding(() => root.router.viewerShown || root.router.viewerDetached)
                        root.toggleViewer()
                    }
                }
                RouterButton {
                    id: controlButton
                    objectName: "controlButton"
                    glyph: "📡"
                    word: "Contrôle OSC / HTTP"
                    compact: root.level > 0
                    onClicked: controlPopup.open()

                    ControlPopup {
                        id: controlPopup
                        objectName: "controlPopup"
                        x: controlButton.width - width
                        y: controlButton.height + 6
                    }
                }
                RouterButton {
                    objectName: "clearButton"
                    glyph: "⊗"
                    word: "Vider les routes"
                    compact: root.level > 0
                    onClicked: clearConfirm.open()

                    ConfirmPopup {
                        id: clearConfirm
                        objectName: "clearConfirm"
                        question: "Vider toutes les routes ?"
                        detail: "Chaque sortie non verrouillée perd son entrée."
                        action: "Vider"
                        onAccepted: root.router.clearAll()
                    }
                }
                RouterButton {
                    objectName: "disableButton"
                    glyph: "⏻"
                    word: "Tout couper"
                    compact: root.level > 0
                    onClicked: disableConfirm.open()

                    ConfirmPopup {
                        id: disableConfirm
                        objectName: "disableConfirm"
                        question: "Couper toutes les sorties ?"
                        detail: "Chaque sortie non verrouillée cesse d'émettre."
                        action: "Tout couper"
                        onAccepted: root.router.disableAll()
                    }
                }
            }
        }

        SceneBar {
            objectName: "sceneBar"
            Layout.fillWidth: true
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Flickable {
                id: matrix
                objectName: "matrix"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                flickableDirection: Flickable.VerticalFlick
                boundsBehavior: Flickable.StopAtBounds
                contentWidth: width
                contentHeight: body.height + 32
                ScrollBar.vertical: ScrollBar {
                    policy: matrix.contentHeight > matrix.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                }

                Row {
                    id: body
                    x: 16
                    y: 16

                    Column {
                        id: inputColumn
                        objectName: "inputColumn"
                        width: root.labelWidth + 10
                        spacing: root.rowSpacing

                        Item {
                            width: root.labelWidth
                            height: root.headerHeight

                            Column {
                                anchors.bottom: parent.bottom
                                anchors.bottomMargin: 4
                                spacing: 6

                                Text {
                                    objectName: "ndiLink"
                                    text: "Sources NDI® · ndi.video"
                                    color: Theme.accent
                                    font.pixelSize: 10

                                    MouseArea {
                                        anchors.fill: parent
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: App.documents.openNdiSite()
                                    }
                                }
                                Text {
                                    text: "ENTRÉES  ↓\nSORTIES  →"
                                    color: Theme.muted
                                    font.pixelSize: 10
                                    font.bold: true
                                    font.letterSpacing: 1.5
                                }
                            }
                        }

                        Rectangle {
                            width: root.labelWidth
                            height: 1
                            color: Theme.separator
                        }

                        // A source that comes or goes adds or removes its own row only.
                        Repeater {
                            objectName: "inputLabels"
                            model: root.router.inputs

                            InputLabel {
                                required property string name
                                required property QtObject receiver
                                required property bool unreachable
                                objectName: "input-" + name
                                input: name
                                rx: receiver
                                lost: unreachable
                            }
                        }

                        Text {
                            objectName: "noInputs"
                            visible: root.router.inputs.count === 0
                            width: root.labelWidth
                            height: root.rowHeight
                            verticalAlignment: Text.AlignVCenter
                            text: "Aucune source NDI détectée sur le réseau."
                            color: Theme.muted
                        }
                    }

                    Flickable {
                        id: columns
                        objectName: "columns"
                        width: Math.max(0, matrix.width - inputColumn.width - 16)
                        height: grid.height + 14
                        contentWidth: grid.width + 16
                        contentHeight: height
                        flickableDirection: Flickable.HorizontalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true
                        ScrollBar.horizontal: ScrollBar {
                            policy: columns.contentWidth > columns.width ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                        }

                        Column {
                            id: grid
                            objectName: "grid"
                            spacing: root.rowSpacing

                            Row {
                                id: headers
                                spacing: 8

                                Repeater {
                                    model: root.router.outputs

                                    OutputHeader {
                                        objectName: "header" + output.index
                                        width: root.columnWidth
                                    }
                                }
                            }

                            Rectangle {
                                width: headers.width
                                height: 1
                                color: Theme.separator
                            }

                            Repeater {
                                model: root.router.inputs

                                Row {
                                    id: row
                                    required property string name
                                    objectName: "row-" + name
                                    height: root.rowHeight
                                    // Each crosspoint centred under its header.
                                    leftPadding: 8
                                    spacing: 8 + 16

                                    Repeater {
                                        model: root.router.outputs

                                        Crosspoint {
                                            objectName: "cross" + output.index
                                            width: root.columnWidth - 16
                                            anchors.verticalCenter: parent.verticalCenter
                                            input: row.name
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Rectangle {
                objectName: "viewerHandle"
                visible: root.dockedViewer
                // Widths follow the visibility too: a layout built while the window was
                // still hidden can miss a child becoming visible.
                Layout.preferredWidth: root.dockedViewer ? 5 : 0
                Layout.fillHeight: true
                // At rest, the handle's own faint shade.
                color: handleMouse.containsMouse || handleMouse.pressed ? Theme.accent : Qt.rgba(1, 1, 1, 0.08)

                MouseArea {
                    id: handleMouse
                    property real startX: 0
                    property real startWidth: 0

                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.SizeHorCursor
                    // Global positions: the handle itself moves as the panel widens.
                    onPressed: mouse => {
                        startX = mapToGlobal(mouse.x, mouse.y).x
                        startWidth = root.router.viewerWidth
                    }
                    onPositionChanged: mouse => {
                        if (pressed)
                            root.router.viewerWidth = startWidth - (mapToGlobal(mouse.x, mouse.y).x - startX)
                    }
                }
            }

            Loader {
                objectName: "dockedViewer"
                active: root.dockedViewer
                visible: active
                Layout.preferredWidth: root.dockedViewer ? root.router.viewerWidth : 0
                Layout.fillHeight: true
                sourceComponent: ViewerPanel {
                    onDetach: root.router.viewerDetached = true
                }
            }
        }
    }

    Loader {
        id: detachedLoader
        objectName: "detachedViewer"
        active: root.detachedViewer

        sourceComponent: ApplicationWindow {
            objectName: "viewerWindow"
            width: 540
            height: 560
            minimumWidth: 420
            minimumHeight: 420
            title: "Visualiseur"
            color: Theme.bar
            visible: true
            onClosing: root.router.viewerDetached = false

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

            ViewerPanel {
                objectName: "detachedPanel"
                anchors.fill: parent
                docked: false
            }
        }
    }
}
