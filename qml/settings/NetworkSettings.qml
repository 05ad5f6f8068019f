import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// NDI groups and the addresses of other subnets: what this application
// publishes in and looks at, whichever NDI runtime runs.
ColumnLayout {
    id: root
    // The stored groups and addresses; replaceable in tests.
    property QtObject network: App.network

    spacing: 8

    component Entry: ColumnLayout {
        id: entry
        property alias title: heading.text
        property string value
        property alias placeholder: field.placeholderText
        signal edited(string text)

        Layout.fillWidth: true
        spacing: 4
        Label {
            id: heading
            font.bold: true
        }
        TextField {
            id: field
            objectName: entry.objectName + "Field"
            Layout.fillWidth: true
            text: entry.value
            maximumLength: 400
            onEditingFinished: entry.edited(text)
            onActiveFocusChanged: {
                if (!activeFocus)
                    text = Qt.binding(() => entry.value)
            }
        }
    }

    Entry {
        objectName: "groups"
        title: "Groupes NDI"
        value: root.network.groups
        placeholder: "public"
        onEdited: text => root.network.groups = text
    }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: Theme.muted
        font.pixelSize: 11
        text: "Séparés par des virgules, pour l'envoi et la réception : les sorties sont publiées dans ces groupes, et seules les sources d'un de ces groupes sont listées. Lettres sans accent, chiffres, espace, - _ . ; 24 caractères et 8 groupes au plus. Par défaut « public »."
    }

    Entry {
        objectName: "addresses"
        Layout.topMargin: 8
        title: "Adresses supplémentaires"
        value: root.network.extraAddresses
        placeholder: "192.168.10.20, 10.1.0.5"
        onEdited: text => root.network.extraAddresses = text
    }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: Theme.muted
        font.pixelSize: 11
        text: "Adresses IP séparées par des virgules (16 au plus), interrogées directement pour leurs sources là où la découverte automatique n'arrive pas (autres sous-réseaux). Utilisées par le runtime NDI installé ; le runtime intégré ne s'en sert pas."
    }

    Label {
        objectName: "refused"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        visible: text !== ""
        text: root.network.refused
        color: Theme.warning
        font.pixelSize: 11
    }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: Theme.muted
        font.pixelSize: 11
        text: "La liste des sources suit à l'instant ; les sorties déjà publiées prennent les nouveaux groupes au prochain démarrage. Le routeur sans fenêtre lit les mêmes réglages."
    }
}
