import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// "À propos": the application logo, its version and the NDI notices.
ApplicationWindow {
    id: root

    title: "À propos"
    width: 440
    height: 620
    minimumWidth: 440
    minimumHeight: 620
    maximumWidth: 440
    maximumHeight: 620
    color: "black"

    palette {
        window: "black"
        windowText: "white"
        button: Theme.button
        buttonText: "white"
        highlight: Theme.accent
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 8

        Image {
            objectName: "aboutLogo"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 360
            Layout.preferredHeight: 360
            source: "qrc:/qt/qml/Halvaro/resources/logo.png"
            asynchronous: true
            sourceSize.width: 720
            fillMode: Image.PreserveAspectFit
            smooth: true
            mipmap: true
        }

        Label {
            objectName: "version"
            Layout.alignment: Qt.AlignHCenter
            // Linux is named as it is rather than taken for macOS.
            text: "Version " + App.appVersion + (Qt.platform.os === "windows" ? " · Windows"
                                                 : Qt.platform.os === "linux" ? " · Linux" : " · macOS")
            color: Theme.muted
        }

        Label {
            objectName: "ndiRuntime"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: parent.width
            text: App.ndiRuntime
            color: Theme.muted
            font.pixelSize: 11
            elide: Text.ElideMiddle
        }

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Utilise la technologie NDI®."
            color: Theme.muted
            font.pixelSize: 12
        }

        Label {
            objectName: "ndiLink"
            Layout.alignment: Qt.AlignHCenter
            textFormat: Text.RichText
            // Rich text draws a link in its document's own blue whatever linkColor
            // says: the colour goes into the link itself.
            text: "<a href=\"https://ndi.video/\" style=\"color: " + Theme.accent + "\">ndi.video</a>"
            linkColor: Theme.accent
            onLinkActivated: App.documents.openNdiSite()

            HoverHandler {
                cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
            }
        }

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "NDI® is a registered trademark of Vizrt NDI AB."
            color: "#777"
            font.pixelSize: 10
        }

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "NDI® est une marque déposée de Vizrt NDI AB."
            color: "#777"
            font.pixelSize: 10
        }

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Réalisé avec Qt 6 (licence LGPL v3)."
            color: Theme.muted
            font.pixelSize: 12
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter

            Button {
                objectName: "ndiLicense"
                flat: true
                text: "Licence NDI®"
                onClicked: App.documents.openNdiLicense()
            }
            Button {
                objectName: "qtLicense"
                flat: true
                text: "Licence Qt"
                onClicked: App.documents.openQtLicense()
            }
            Button {
                objectName: "terms"
                flat: true
                text: "Conditions"
                onClicked: App.documents.openTerms()
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }
}
