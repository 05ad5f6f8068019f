import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// Switches the router's remote control on and off: OSC over UDP and the HTTP
// API, their ports and states, and the last command received.
Popup {
    id: root
    // The control server; replaceable in tests.
    property QtObject control: App.control

    padding: 16
    width: 500

    // A port field: shows `port`, reports a valid new one when editing ends.
    component PortField: TextField {
        id: field
        property int port: 0
        signal portEdited(int port)

        Layout.preferredWidth: 80
        text: String(port)
        validator: IntValidator { bottom: 1; top: 65535 }
        horizontalAlignment: Text.AlignHCenter
        onEditingFinished: field.portEdited(parseInt(field.text))
        // A text the validator holds back never stays on show.
        onActiveFocusChanged: {
            if (!activeFocus)
                text = Qt.binding(() => String(field.port))
        }
    }

    component Help: TextEdit {
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        color: "white"
        selectionColor: Theme.accent
        font.family: Theme.mono
        font.pixelSize: 10
        wrapMode: TextEdit.NoWrap
    }

    component Group: ColumnLayout {
        property alias title: groupTitle.text
        Layout.fillWidth: true
        spacing: 6
        Label {
            id: groupTitle
            font.bold: true
        }
    }

    ColumnLayout {
        width: parent.width
        spacing: 12

        Label {
            text: "Contrôle externe"
            font.bold: true
            font.pixelSize: 16
        }

        Group {
            title: "OSC (UDP)"

            RowLayout {
                Layout.fillWidth: true
                OnOffSwitch {
                    objectName: "oscSwitch"
                    text: "Activer"
                    checked: root.control.oscEnabled
                    onToggled: root.control.oscEnabled = checked
                }
                Item {
                    Layout.fillWidth: true
                }
                Label {
                    text: "Port"
                    color: Theme.muted
                }
                PortField {
                    objectName: "oscPortField"
                    port: root.control.oscPort
                    onPortEdited: value => root.control.oscPort = value
                }
            }
            Label {
                objectName: "oscStatus"
                text: root.control.oscStatus
                color: Theme.muted
                font.pixelSize: 11
            }
            Help {
                text: "/hlr/route <sortie> <source|n°>   ·   /hlr/route/<sortie>/<n°>\n"
                      + "/hlr/enable <sortie> <0|1>   ·   /hlr/scene <nom|n°>\n"
                      + "/hlr/clear   ·   /hlr/fallback <sortie> <none|black|bars|source>"
            }
        }

        Group {
            title: "HTTP"

            RowLayout {
                Layout.fillWidth: true
                OnOffSwitch {
                    objectName: "httpSwitch"
                    text: "Activer"
                    checked: root.control.httpEnabled
                    onToggled: root.control.httpEnabled = checked
                }
                Item {
                    Layout.fillWidth: true
                }
                Label {
                    text: "Port"
                    color: Theme.muted
                }
                PortField {
                    objectName: "httpPortField"
                    port: root.control.httpPort
                    onPortEdited: value => root.control.httpPort = value
                }
            }
            TextEdit {
                objectName: "httpStatus"
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                text: root.control.httpStatus
                color: Theme.muted
                selectionColor: Theme.accent
                font.pixelSize: 11
            }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    text: "Clé d'accès"
                    color: Theme.muted
                }
                // The stored key is never shown (only its digest is kept):
                // the field starts empty and takes a new one.
                TextField {
                    id: keyField
                    objectName: "httpKeyField"
                    Layout.fillWidth: true
                    echoMode: showKey.checked ? TextInput.Normal : TextInput.Password
                    placeholderText: root.control.httpKeySet ? "définie : saisir pour la remplacer"
                                                             : "aucune : accès libre"
                    onEditingFinished: {
                        if (text.trim() !== "")
                            root.control.setHttpKey(text)
                        text = ""
                    }
                }
                CheckBox {
                    id: showKey
                    objectName: "httpKeyShow"
                    text: "Afficher"
                    // Ticked while typing, it leaves the key being typed where it is.
                    focusPolicy: Qt.NoFocus
                }
                Button {
                    objectName: "httpKeyRemove"
                    visible: root.control.httpKeySet
                    text: "Retirer"
                    onClicked: root.control.setHttpKey("")
                }
            }
            Label {
                objectName: "httpKeyHelp"
                Layout.fillWidth: true
                text: "La clé protège l'API HTTP et le panneau web (/panel) : en-tête « Authorization: Bearer <clé> » "
                      + "ou paramètre « ?key=<clé> ». Elle ne protège pas OSC."
                color: Theme.muted
                font.pixelSize: 11
                wrapMode: Text.WordWrap
            }
            Help {
                text: "GET /api/state\nGET /api/route?out=1&source=Arena\nGET /api/enable?out=1&on=1\n"
                      + "GET /api/scene?name=Show   ou   ?index=2\nGET /api/clear\n"
                      + "GET /api/fallback?out=1&mode=bars\nGET /api/view?out=1"
            }
        }

        Label {
            Layout.fillWidth: true
            objectName: "note"
            text: "Sorties numérotées de 1 à N. « source » : nom complet, fragment du nom, ou #n (n-ième ligne de la "
                  + "matrice). Router vers une sortie l'active. "
                  + (keyField.text !== ""
                     ? "Clé saisie, pas encore appliquée (Entrée pour l'appliquer) : "
                       + (!root.control.httpKeySet ? "l'accès reste libre pour l'instant. "
                                                   : "l'ancienne clé vaut encore. ")
                       + "À n'activer que sur un réseau de confiance."
                     : !root.control.httpKeySet
                     ? "Aucune authentification : à n'activer que sur un réseau de confiance."
                     : "Clé d'accès exigée en HTTP ; OSC reste sans authentification : à n'activer que sur un "
                       + "réseau de confiance.")
            color: Theme.muted
            font.pixelSize: 11
            wrapMode: Text.WordWrap
        }

        Label {
            objectName: "lastEvent"
            Layout.fillWidth: true
            visible: root.control.lastEvent !== ""
            text: "Dernière commande : " + root.control.lastEvent
            color: Theme.muted
            font.pixelSize: 10
            elide: Text.ElideRight
        }
    }
}
