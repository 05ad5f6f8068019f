import QtQuick
import QtQuick.Controls
import QtTest
import Halvaro

Item {
    id: root
    width: 800
    height: 800

    // Stands in for the control server: the popup only reads and writes these.
    QtObject {
        id: fakeControl
        property bool oscEnabled: false
        property int oscPort: 9000
        property bool httpEnabled: false
        property int httpPort: 8081
        property bool httpKeySet: false
        property string keyGiven: ""
        function setHttpKey(key) {
            keyGiven = key
            httpKeySet = key.trim() !== ""
        }
        property string oscStatus: "Arrêté"
        property string httpStatus: "Arrêté"
        property string lastEvent: ""
    }

    Component {
        id: popupComponent
        ControlPopup {
            control: fakeControl
        }
    }

    TestCase {
        name: "ControlPopup"
        when: windowShown

        function init() {
            fakeControl.oscEnabled = false
            fakeControl.httpEnabled = false
            fakeControl.oscPort = 9000
            fakeControl.httpPort = 8081
            fakeControl.oscStatus = "Arrêté"
            fakeControl.httpStatus = "Arrêté"
            fakeControl.lastEvent = ""
            fakeControl.httpKeySet = false
            fakeControl.keyGiven = ""
        }

        function openPopup() {
            const popup = createTemporaryObject(popupComponent, root)
            popup.open()
            tryCompare(popup, "opened", true)
            compare(popup.width, 500)
            return popup
        }

        function test_switches_and_states() {
            const popup = openPopup()
            const osc = findChild(popup.contentItem, "oscSwitch"), http = findChild(popup.contentItem, "httpSwitch")
            verify(!osc.checked && !http.checked)
            mouseClick(osc)
            verify(fakeControl.oscEnabled)
            verify(!fakeControl.httpEnabled)
            mouseClick(http)
            verify(fakeControl.httpEnabled)
            fakeControl.oscStatus = "À l'écoute · UDP 9000"
            fakeControl.httpStatus = "http://192.0.2.7:8081/api/state"
            compare(findChild(popup.contentItem, "oscStatus").text, "À l'écoute · UDP 9000")
            compare(findChild(popup.contentItem, "httpStatus").text, "http://192.0.2.7:8081/api/state")
            fakeControl.oscEnabled = false
            verify(!osc.checked, "follows the server")
        }

        function test_ports_data() {
            return [
                { tag: "valid", field: "oscPortField", text: "9100", osc: 9100, http: 8081 },
                { tag: "http", field: "httpPortField", text: "8090", osc: 9000, http: 8090 },
                { tag: "zero refused", field: "oscPortField", text: "0", osc: 9000, http: 8081 },
                { tag: "too big refused", field: "httpPortField", text: "70000", osc: 9000, http: 8081 },
            ]
        }

        function test_ports(data) {
            const popup = openPopup()
            const field = findChild(popup.contentItem, data.field)
            compare(field.text, data.field === "oscPortField" ? "9000" : "8081")
            field.forceActiveFocus()
            field.selectAll()
            for (const c of data.text)
                keyClick(c)
            keyClick(Qt.Key_Return)
            compare(fakeControl.oscPort, data.osc)
            compare(fakeControl.httpPort, data.http)
            findChild(popup.contentItem, "oscSwitch").forceActiveFocus()
            compare(field.text, String(data.field === "oscPortField" ? fakeControl.oscPort : fakeControl.httpPort),
                    "a refused text does not stay")
        }

        function test_access_key() {
            const popup = openPopup()
            const field = findChild(popup.contentItem, "httpKeyField")
            const show = findChild(popup.contentItem, "httpKeyShow")
            const remove = findChild(popup.contentItem, "httpKeyRemove")
            const note = findChild(popup.contentItem, "note")
            verify(note.text.endsWith("Aucune authentification : à n'activer que sur un réseau de confiance."))
            verify(!remove.visible)
            field.forceActiveFocus()
            for (const c of "s3cret")
                keyClick(c)
            // Typed, not applied yet: the note says so, not "Aucune authentification" alone.
            verify(note.text.indexOf("Aucune authentification :") < 0, note.text)
            verify(note.text.indexOf("Clé saisie, pas encore appliquée") >= 0, note.text)
            // Masked while typed, unless asked to show it.
            compare(field.echoMode, TextInput.Password)
            verify(field.displayText !== "s3cret")
            mouseClick(show)
            compare(field.echoMode, TextInput.Normal)
            compare(field.displayText, "s3cret")
            field.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(fakeControl.keyGiven, "s3cret")
            verify(note.text.indexOf("Clé d'accès exigée en HTTP") >= 0)
            verify(note.text.indexOf("pas encore appliquée") < 0)
            // Once given, the key never shows again, even with "Afficher".
            compare(field.text, "")
            compare(field.placeholderText, "définie : saisir pour la remplacer")
            // Leaving the field empty keeps the key.
            field.forceActiveFocus()
            findChild(popup.contentItem, "oscSwitch").forceActiveFocus()
            compare(fakeControl.keyGiven, "s3cret")
            verify(fakeControl.httpKeySet)
            verify(remove.visible)
            mouseClick(remove)
            compare(fakeControl.keyGiven, "")
            verify(!fakeControl.httpKeySet)
            compare(field.placeholderText, "aucune : accès libre")
        }

        function test_last_event() {
            const popup = openPopup()
            const last = findChild(popup.contentItem, "lastEvent")
            verify(!last.visible)
            fakeControl.lastEvent = "OSC /hlr/route/2/3 → OK"
            verify(last.visible)
            compare(last.text, "Dernière commande : OSC /hlr/route/2/3 → OK")
        }
    }
}
