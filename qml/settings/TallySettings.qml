import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// Tally and labels from the vision mixer (TSL UMD): one switch, port and state
// per transport, the screen this multiviewer answers to.
ColumnLayout {
    id: root
    // The tally listener; replaceable in tests.
    property QtObject tally: App.tally

    spacing: 10

    component Transport: ColumnLayout {
        id: transport
        property alias title: heading.text
        property bool enabled: false
        property int port: 0
        property string status: ""
        signal switched(bool on)
        signal portEdited(int port)

        Layout.fillWidth: true
        spacing: 4
        Label {
            id: heading
            font.bold: true
        }
        RowLayout {
            Layout.fillWidth: true
            OnOffSwitch {
                objectName: transport.objectName + "Switch"
                text: "Activer"
                checked: transport.enabled
                onToggled: transport.switched(checked)
            }
            Item {
                Layout.fillWidth: true
            }
            Label {
                text: "Port"
            }
            TextField {
                id: field
                objectName: transport.objectName + "Port"
                Layout.preferredWidth: 80
                text: String(transport.port)
                validator: IntValidator { bottom: 1; top: 65535 }
                horizontalAlignment: Text.AlignHCenter
                onEditingFinished: transport.portEdited(parseInt(text))
                onActiveFocusChanged: {
                    if (!activeFocus)
                        text = Qt.binding(() => String(transport.port))
                }
            }
        }
        Label {
            objectName: transport.objectName + "Status"
            text: transport.status
            color: transport.status.startsWith("À l'écoute") ? Theme.ok : Theme.muted
            font.pixelSize: 11
        }
    }

    Transport {
        objectName: "tsl31"
        title: "TSL 3.1 (UDP)"
        enabled: root.tally.tsl31Enabled
        port: root.tally.tsl31Port
        status: root.tally.tsl31Status
        onSwitched: on => root.tally.tsl31Enabled = on
        onPortEdited: port => root.tally.tsl31Port = port
    }
    Transport {
        objectName: "tsl5Udp"
        title: "TSL 5.0 (UDP)"
        enabled: root.tally.tsl5UdpEnabled
        port: root.tally.tsl5UdpPort
        status: root.tally.tsl5UdpStatus
        onSwitched: on => root.tally.tsl5UdpEnabled = on
        onPortEdited: port => root.tally.tsl5UdpPort = port
    }
    Transport {
        objectName: "tsl5Tcp"
        title: "TSL 5.0 (TCP)"
        enabled: root.tally.tsl5TcpEnabled
        port: root.tally.tsl5TcpPort
        status: root.tally.tsl5TcpStatus
        onSwitched: on => root.tally.tsl5TcpEnabled = on
        onPortEdited: port => root.tally.tsl5TcpPort = port
    }

    RowLayout {
        Layout.topMargin: 6
        Label {
            text: "Écran TSL 5.0"
        }
        SpinBox {
            objectName: "screenBox"
            from: 0
            to: 65534
            editable: true
            value: root.tally.screen
            onValueModified: root.tally.screen = value
        }
        CheckBox {
            objectName: "anyScreen"
            text: "Tous les écrans"
            checked: root.tally.anyScreen
            onToggled: root.tally.anyScreen = checked
        }
    }

    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: Theme.muted
        font.pixelSize: 11
        text: "Chaque fenêtre répond à son index TSL (par défaut son numéro, modifiable dans « Renommer l'affichage… »). Tally gauche et droit en barres sur les bords, tally texte en fond du nom, texte UMD comme nom. En TSL 3.1, tally 1 = programme (rouge), tally 2 = préparation (vert). Sans authentification : à n'activer que sur un réseau de confiance."
    }
}
