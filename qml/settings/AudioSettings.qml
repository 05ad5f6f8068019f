import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// Listening: the output the listened tile plays on, and how the margin works;
// the loudness target the tiles are held to, and the meters' scale.
ColumnLayout {
    id: root
    // The listening and the loudness target; replaceable in tests.
    property QtObject audio: App.audio
    property QtObject loudness: App.loudness

    // Tenths of a unit, as the spin boxes count, in French: "−23,0".
    function tenths(value) {
        return (value / 10).toFixed(1).replace(".", ",").replace("-", "−")
    }
    function fromTenths(text, fallback) {
        const typed = parseFloat(text.replace(",", ".").replace("−", "-"))
        return isNaN(typed) ? fallback : Math.round(typed * 10)
    }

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

    Label {
        Layout.topMargin: 12
        text: "Sonie (EBU R128)"
        font.bold: true
    }
    GridLayout {
        columns: 3
        columnSpacing: 8
        rowSpacing: 6
        Label {
            text: "Cible"
        }
        SpinBox {
            objectName: "loudnessTarget"
            editable: true
            from: -360
            to: -100
            stepSize: 5
            value: Math.round(root.loudness.target * 10)
            textFromValue: (value, locale) => root.tenths(value)
            valueFromText: (text, locale) => Math.max(from, Math.min(to, root.fromTenths(text, value)))
            validator: RegularExpressionValidator {
                regularExpression: /[−-]?[0-9]{0,2}([,.][0-9])?/
            }
            onValueModified: root.loudness.target = value / 10
        }
        Label {
            text: "LUFS"
        }
        Label {
            text: "Tolérance ±"
        }
        SpinBox {
            objectName: "loudnessTolerance"
            editable: true
            from: 5
            to: 50
            stepSize: 5
            value: Math.round(root.loudness.tolerance * 10)
            textFromValue: (value, locale) => root.tenths(value)
            valueFromText: (text, locale) => Math.max(from, Math.min(to, root.fromTenths(text, value)))
            validator: RegularExpressionValidator {
                regularExpression: /[0-9]([,.][0-9])?/
            }
            onValueModified: root.loudness.tolerance = value / 10
        }
        Label {
            text: "LU"
        }
    }
    RowLayout {
        spacing: 8
        Button {
            objectName: "presetEbu"
            text: "EBU R128 (−23)"
            onClicked: root.loudness.target = -23
        }
        Button {
            objectName: "presetAtsc"
            text: "ATSC A/85 (−24)"
            onClicked: root.loudness.target = -24
        }
    }
    OnOffSwitch {
        objectName: "meterScaleLu"
        text: "Vumètres en LU (0 à la cible)"
        checked: root.loudness.luScale
        onToggled: root.loudness.luScale = checked
    }
    Label {
        Layout.fillWidth: true
        text: "Chaque fenêtre affiche sa sonie à court terme (3 s) : verte dans la tolérance, rouge au-dessus, "
              + "jaune en dessous ; en LU, les vumètres y ajoutent une barre de sonie. Les alarmes de sonie d'une fenêtre (menu « Alarmes ») se lèvent après 10 s "
              + "au-dessus de la tolérance, ou 10 LU sous elle, et à toute crête au-dessus de −1 dBTP."
        color: Theme.muted
        wrapMode: Text.WordWrap
    }
}
