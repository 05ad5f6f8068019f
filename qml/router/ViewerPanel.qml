import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// The router's preview: what an input brings before routing, or what enters an
// output. Every panel counts as a user of the preview while it exists.
Rectangle {
    id: root
    property bool docked: true
    // The engine; replaceable in tests.
    property QtObject router: App.router
    signal detach()

    readonly property QtObject receiver: router.viewerReceiver
    // Also looked up again when the output count changes.
    readonly property QtObject output: router.viewerKind === "output" && router.outputCount > 0
                                       ? router.outputAt(router.viewerOutput) : null
    readonly property string title: router.viewerKind === "input" ? router.viewerInput
                                    : output ? "Sortie " + (output.index + 1) + " · " + output.name
                                             : "Visualiseur"
    readonly property string message: output ? (output.inFallback ? "⚠ REPLI ACTIF"
                                                : output.enabled ? "Aucune entrée routée" : "Sortie désactivée")
                                             : "Cliquer sur une entrée ou sur la vignette d'une sortie"
    readonly property real level: receiver ? receiver.levelDb : -90
    // The declared rate, else the measured one to the frame.
    readonly property string rate: receiver ? App.rateText(receiver.frameRate > 0 ? receiver.frameRate
                                                                                 : Math.round(receiver.fps))
                                            : ""

    function meterFill(levelDb) {
        return MeterScale.at(levelDb)
    }

    function openRouteMenu() {
        const menu = routeMenuComponent.createObject(routeButton)
        menu.popup(routeButton, 0, routeButton.height)
        return menu
    }

    Component.onCompleted: router.viewerAppeared()
    Component.onDestruction: router.viewerDisappeared()

    color: Theme.bar

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Text {
                text: "👁"
                color: Theme.muted
                font.pixelSize: 14
            }
            Text {
                objectName: "title"
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 14
                font.bold: true
                elide: Text.ElideMiddle
            }
            ToolButton {
                objectName: "detachButton"
                visible: root.docked
                text: "⧉"
                onClicked: root.detach()
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "Détacher dans une fenêtre"
            }
            ToolButton {
                objectName: "closeButton"
                visible: root.router.viewerKind !== ""
                text: "✕"
                onClicked: root.router.closeViewer()
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "Fermer l'aperçu"
            }
        }

        Rectangle {
            id: picture
            objectName: "picture"
            Layout.fillWidth: true
            Layout.preferredHeight: width * 9 / 16
            color: "black"
            radius: 8
            clip: true

            NdiVideo {
                objectName: "video"
                anchors.fill: parent
                receiver: root.receiver
                visible: root.receiver !== null
            }

            Column {
                objectName: "noSignal"
                anchors.centerIn: parent
                visible: root.receiver !== null && !root.receiver.connected
                spacing: 4

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "⚡︎"
                    color: Theme.lostText
                    font.pixelSize: 22
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "PAS DE SIGNAL"
                    color: Theme.lostText
                    font.pixelSize: 14
                    font.bold: true
                    font.letterSpacing: 2
                }
            }

            Rectangle {
                objectName: "blackPill"
                visible: root.receiver !== null && root.receiver.connected && root.receiver.isBlack
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8
                height: 20
                radius: 10
                width: blackText.implicitWidth + 16
                color: Theme.blackSignal

                Text {
                    id: blackText
                    anchors.centerIn: parent
                    text: "✓ SIGNAL · IMAGE NOIRE"
                    color: "black"
                    font.pixelSize: 11
                    font.bold: true
                }
            }

            Text {
                objectName: "message"
                anchors.centerIn: parent
                width: parent.width - 24
                visible: root.receiver === null
                text: root.message
                color: root.output && root.output.inFallback ? Theme.warning : Theme.muted
                font.pixelSize: 13
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
            }
        }

        ColumnLayout {
            objectName: "status"
            Layout.fillWidth: true
            visible: root.receiver !== null
            spacing: 8

            RowLayout {
                spacing: 8

                Rectangle {
                    implicitWidth: 9
                    implicitHeight: 9
                    radius: 4.5
                    color: root.receiver && root.receiver.connected ? Theme.ok : Theme.alert
                }
                Text {
                    objectName: "format"
                    text: !root.receiver ? ""
                          : root.receiver.connected ? root.receiver.resolution + " · " + root.rate
                                                    : "Pas de signal"
                    color: Theme.muted
                    font.family: Theme.mono
                    font.pixelSize: 12
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Rectangle {
                    id: track
                    Layout.fillWidth: true
                    implicitHeight: 8
                    radius: 4
                    color: Theme.unlit

                    Rectangle {
                        objectName: "levelFill"
                        height: parent.height
                        width: track.width * root.meterFill(root.level)
                        radius: 4
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: MeterScale.lowColour }
                            GradientStop { position: 0.7; color: MeterScale.midColour }
                            GradientStop { position: 1; color: MeterScale.highColour }
                        }
                    }
                }
                Text {
                    objectName: "levelText"
                    Layout.preferredWidth: 56
                    horizontalAlignment: Text.AlignRight
                    text: root.level > -89 ? Math.round(root.level) + " dB" : "−∞ dB"
                    color: Theme.muted
                    font.family: Theme.mono
                    font.pixelSize: 11
                }
            }
        }

        RowLayout {
            objectName: "inputActions"
            Layout.fillWidth: true
            visible: root.router.viewerKind === "input"
            spacing: 8

            RouterButton {
                id: routeButton
                objectName: "routeButton"
                glyph: "→"
                word: "Router vers…"
                highlighted: true
                onClicked: root.openRouteMenu()
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "Route cette entrée vers la sortie choisie et l'active"
            }
            Item {
                Layout.fillWidth: true
            }
            Row {
                objectName: "quality"
                spacing: 0

                Repeater {
                    model: ["Basse", "Haute"]

                    Button {
                        required property int index
                        required property string modelData
                        readonly property bool full: index === 1

                        objectName: "quality-" + modelData
                        implicitHeight: 28
                        checkable: true
                        checked: root.router.viewerFull === full
                        text: modelData
                        onClicked: {
                            checked = Qt.binding(() => root.router.viewerFull === full)
                            root.router.viewerFull = full
                        }
                        background: Rectangle {
                            radius: 6
                            color: parent.checked ? Theme.accent : Theme.control
                        }
                    }
                }
            }
        }

        ColumnLayout {
            objectName: "outputActions"
            Layout.fillWidth: true
            visible: root.output !== null
            spacing: 8

            Text {
                objectName: "routedInput"
                Layout.fillWidth: true
                text: "Entrée routée : " + (root.output && root.output.source !== "" ? root.output.source : "aucune")
                textFormat: Text.PlainText
                color: Theme.muted
                font.pixelSize: 12
                elide: Text.ElideMiddle
            }
            RowLayout {
                Layout.fillWidth: true

                OnOffSwitch {
                    objectName: "activeSwitch"
                    text: "Sortie active"
                    checked: root.output !== null && root.output.enabled
                    onToggled: {
                        if (root.output)
                            root.output.enabled = checked
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                RouterButton {
                    objectName: "disconnectButton"
                    word: "Déconnecter"
                    enabled: root.output !== null && root.output.source !== ""
                    onClicked: root.output.source = ""
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }

    // Made when opened, so that it lists the outputs as they are then and follows them.
    Component {
        id: routeMenuComponent

        FitMenu {
            id: menu
            objectName: "routeMenu"
            onClosed: menu.destroy()

            Instantiator {
                model: root.router.outputs
                delegate: NameMenuItem {
                    required property RouterOutput output
                    text: "Sortie " + (output.index + 1) + " · " + output.name
                    checkable: true
                    checked: output.source === root.router.viewerInput
                    onTriggered: root.router.routeAndEnable(output.index, root.router.viewerInput)
                }
                onObjectAdded: (index, object) => menu.insertItem(index, object)
                onObjectRemoved: (index, object) => menu.removeItem(object)
            }
        }
    }
}
