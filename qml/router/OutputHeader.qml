import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// The head of one router output's column: live thumbnail, name, on/off switch
// with its state, and the fallback menu.
Rectangle {
    id: root
    required property QtObject output
    readonly property RouterEngine router: App.router
    readonly property bool viewed: router.viewerKind === "output" && router.viewerOutput === output.index
    readonly property bool carries: output.enabled && output.source !== ""
    readonly property QtObject receiver: carries ? output.receiver : null
    // In the order of RouterOutput.FallbackMode.
    readonly property var modeLabels: ["aucun", "noir", "mire", "source"]
    // The fallback menu while it is open.
    property Menu fallbackMenu: null
    // What is inside the card's margins; the router narrows its columns to fit.
    readonly property real inner: width - 16

    function openFallbackMenu() {
        fallbackMenu = fallbackMenuComponent.createObject(root)
        fallbackMenu.popup(fallbackButton, 0, fallbackButton.height)
    }

    // The source first: the engine must never see "source" with the previous one.
    function fallBackTo(source) {
        output.fallbackSource = source
        output.fallbackMode = RouterOutput.SourceFallback
    }

    width: 148
    height: 190
    radius: 10
    color: Theme.card

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 5

        Item {
            Layout.fillHeight: true
        }

        Rectangle {
            id: thumbnail
            objectName: "thumbnail"
            Layout.preferredWidth: root.inner
            Layout.preferredHeight: Math.round(root.inner * 9 / 16)
            color: "black"
            radius: 6
            clip: true
            border.width: root.viewed ? 2 : 0
            border.color: Theme.accent

            NdiVideo {
                objectName: "thumbnailVideo"
                anchors.fill: parent
                anchors.margins: root.viewed ? 2 : 0
                visible: root.carries
                receiver: root.receiver
            }
            Text {
                anchors.centerIn: parent
                visible: !root.carries
                text: "▢"
                // Faint: nothing to show (this sign only).
                color: Qt.rgba(1, 1, 1, 0.25)
                font.pixelSize: 18
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.router.viewOutput(root.output.index)
            }
            // Over the picture, where it cannot be taken for the on/off switch.
            ToolButton {
                objectName: "lockButton"
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 2
                implicitWidth: 24
                implicitHeight: 24
                padding: 0
                text: root.output.locked ? "🔒" : "🔓"
                opacity: root.output.locked || hovered ? 1 : 0.45
                font.pixelSize: 12
                background: Rectangle {
                    radius: 5
                    color: root.output.locked ? Theme.locked : Theme.veil
                }
                onClicked: root.output.locked = !root.output.locked
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: root.output.locked ? "Sortie verrouillée : cliquer pour déverrouiller"
                                                 : "Verrouiller la sortie (route, marche/arrêt et repli)"
            }
        }

        InlineName {
            objectName: "name"
            Layout.preferredWidth: root.inner
            value: root.output.name
            onCommitted: text => root.output.name = text
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 6

            Rectangle {
                objectName: "liveDot"
                anchors.verticalCenter: parent.verticalCenter
                width: 9
                height: 9
                radius: 4.5
                color: !root.output.enabled ? Theme.idle : root.output.live ? Theme.ok : Theme.warning
            }
            // Scaled down: it keeps its layout size, so the row is sized on the visible part.
            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: enabledSwitch.implicitWidth * 0.75
                height: enabledSwitch.implicitHeight * 0.75

                OnOffSwitch {
                    id: enabledSwitch
                    objectName: "enabledSwitch"
                    anchors.centerIn: parent
                    scale: 0.75
                    enabled: !root.output.locked
                    checked: root.output.enabled
                    onToggled: {
                        root.output.enabled = checked
                        checked = Qt.binding(() => root.output.enabled)
                    }
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.output.enabled ? "ON" : "OFF"
                color: root.output.enabled ? Theme.ok : Theme.muted
                font.pixelSize: 10
                font.bold: true
            }
        }

        Text {
            objectName: "problem"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: root.inner
            visible: text !== ""
            text: root.output.problem
            color: Theme.warning
            font.pixelSize: 10
            elide: Text.ElideRight
        }

        Button {
            id: fallbackButton
            objectName: "fallbackButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: root.inner
            implicitHeight: 22
            enabled: !root.output.locked
            flat: true
            font.pixelSize: 10
            topPadding: 0
            bottomPadding: 0
            leftPadding: 6
            rightPadding: 6
            text: root.output.inFallback ? "⚠ REPLI ACTIF"
                                         : "↺ Repli : " + root.modeLabels[root.output.fallbackMode]
            contentItem: Text {
                text: fallbackButton.text
                font: fallbackButton.font
                color: root.output.inFallback ? Theme.warning : Theme.muted
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            background: Rectangle {
                radius: 5
                // The fallback button's own shades, pressed and hovered.
                color: fallbackButton.down ? Qt.rgba(1, 1, 1, 0.12)
                                           : fallbackButton.hovered ? Qt.rgba(1, 1, 1, 0.07) : "transparent"
            }
            onClicked: root.openFallbackMenu()
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Ce que la sortie envoie sans entrée routée, ou quand l'entrée disparaît (après 2 s sans signal)"
        }
    }

    component ModeItem: MenuItem {
        required property int mode
        checkable: true
        checked: root.output.fallbackMode === mode
        onTriggered: root.output.fallbackMode = mode
    }

    // Made when opened: sixteen headers need not each keep a menu of every input.
    Component {
        id: fallbackMenuComponent

        FitMenu {
            id: menu
            onClosed: {
                if (root.fallbackMenu === menu)
                    root.fallbackMenu = null
                menu.destroy()
            }

            ModeItem { objectName: "fallback-none"; mode: RouterOutput.NoFallback; text: "Aucun repli" }
            ModeItem { objectName: "fallback-black"; mode: RouterOutput.BlackFallback; text: "Noir" }
            ModeItem { objectName: "fallback-bars"; mode: RouterOutput.BarsFallback; text: "Mire (barres)" }

            FitMenu {
                id: otherSource
                objectName: "otherSourceMenu"
                title: "Autre source…"

                Instantiator {
                    model: root.router.inputs
                    delegate: NameMenuItem {
                        required property string name
                        required property bool unreachable
                        text: name
                        note: unreachable ? "injoignable" : ""
                        onTriggered: root.fallBackTo(name)
                    }
                    onObjectAdded: (index, object) => otherSource.insertItem(index, object)
                    onObjectRemoved: (index, object) => otherSource.removeItem(object)
                }
            }
        }
    }
}
