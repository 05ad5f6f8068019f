import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// Listening: the output the listened tile plays on, and how the margin works.
ColumnLayout {
    id: root
    // The listening; replaceable in tests.
    property QtObject audio: App.audio

    spacing: 10

    Label {
        text: "Écoute des fenêtres"
        font.bold: true
    }
    RowLayout {
        spacing: 8
        Label {
            text: "Sortie audio"
        }
        ComboBox {
            objectName: "outputBox"
            Layout.preferredWidth: 320
            enabled: root.audio.available
            model: root.audio.outputNames
            currentIndex: root.audio.outputIndex
            onActivated: index => {
                root.audio.outputIndex = index
                currentIndex = Qt.binding(() => root.audio.outputIndex)
            }
        }
    }
    Label {
        objectName: "audioState"
        Layout.fillWidth: true
        text: !root.audio.available ? root.audio.unavailableReason
              : root.audio.streamText !== "" ? "En écoute : " + root.audio.streamText
              : "Aucune fenêtre écoutée"
        color: root.audio.available ? Theme.muted : Theme.alert
        wrapMode: Text.WordWrap
    }
    Label {
        Layout.fillWidth: true
        text: "Le bouton ♪ d'une fenêtre l'écoute (une seule à la fois) ; volume et muet dans la barre d'outils. "
              + "Le son garde une marge de 40 ms contre les à-coups du réseau et suit la fréquence de la sortie."
        color: Theme.muted
        wrapMode: Text.WordWrap
    }
}
