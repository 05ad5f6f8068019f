import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Halvaro

// The strip across the top of the window: provider logo, project title, client logo.
Rectangle {
    id: root
    objectName: "banner"


    function chooseLogo(forClient) {
        logoDialog.forClient = forClient
        logoDialog.open()
    }

    function openEditor() {
        editor.text = App.brand.projectName
        editor.visible = true
        editor.forceActiveFocus()
        editor.selectAll()
    }

    function commitEditor() {
        editor.visible = false
        App.brand.projectName = editor.text
    }

    implicitHeight: 118
    gradient: Gradient {
        GradientStop { position: 0; color: Theme.bannerTop }
        GradientStop { position: 1; color: Theme.bannerBottom }
    }

    Row {
        id: zones
        // The zones share the width 1 : 1.6 : 1.
        readonly property real unit: Math.max(0, width - 2 * spacing) / 3.6

        anchors.fill: parent
        anchors.leftMargin: 26
        anchors.rightMargin: 26
        anchors.topMargin: 12
        anchors.bottomMargin: 15
        spacing: 20

        LogoZone {
            id: companyZone
            objectName: "companyZone"
            width: zones.unit
            height: zones.height
            source: App.brand.companyLogo
            placeholder: "Logo prestataire"
            plate: App.brand.companyPlate
            transparent: App.brand.companyTransparent
            onChooseRequested: root.chooseLogo(false)
            onRemoveRequested: App.brand.clearCompanyLogo()
            onTransparentToggled: App.brand.companyTransparent = !App.brand.companyTransparent
            onPlateToggled: App.brand.companyPlate = !App.brand.companyPlate
        }

        Item {
            id: titleZone
            width: zones.unit * 1.6
            height: zones.height

            Text {
                id: title
                objectName: "bannerTitle"
                anchors.fill: parent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                visible: !editor.visible
                text: App.brand.projectName === "" ? "Nom du projet / événement"
                                             : App.brand.titleUppercase ? App.brand.projectName.toUpperCase() : App.brand.projectName
                opacity: App.brand.projectName === "" ? 0.35 : 1
                color: App.brand.titleColor
                font.family: FontFamilies.title(App.brand.titleFont, App.brand.fontFamily)
                font.pixelSize: App.brand.titleSize
                font.weight: App.brand.titleFontWeight
                font.letterSpacing: App.brand.titleTracking
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 18
                elide: Text.ElideRight

                MouseArea {
                    objectName: "titleArea"
                    anchors.fill: parent
                    cursorShape: Qt.IBeamCursor
                    onClicked: root.openEditor()
                }
            }

            TextField {
                id: editor
                objectName: "titleEditor"
                visible: false
                width: titleZone.width
                anchors.centerIn: parent
                horizontalAlignment: TextInput.AlignHCenter
                font.bold: true
                font.pixelSize: 36
                placeholderText: "Nom du projet / événement"
                onAccepted: root.commitEditor()
                onActiveFocusChanged: if (!activeFocus && visible) root.commitEditor()
                Keys.onEscapePressed: visible = false
            }
        }

        LogoZone {
            id: clientZone
            objectName: "clientZone"
            width: zones.unit
            height: zones.height
            alignRight: true
            source: App.brand.clientLogo
            placeholder: "Logo client"
            plate: App.brand.clientPlate
            transparent: App.brand.clientTransparent
            onChooseRequested: root.chooseLogo(true)
            onRemoveRequested: App.brand.clearClientLogo()
            onTransparentToggled: App.brand.clientTransparent = !App.brand.clientTransparent
            onPlateToggled: App.brand.clientPlate = !App.brand.clientPlate
        }
    }

    // One dialog for both zones.
    FileDialog {
        id: logoDialog
        objectName: "logoDialog"
        property bool forClient: false
        title: forClient ? "Logo client" : "Logo prestataire"
        nameFilters: ["Images (*.png *.jpg *.jpeg *.tif *.tiff *.bmp *.gif *.webp)"]
        onAccepted: forClient ? App.brand.setClientLogo(selectedFile) : App.brand.setCompanyLogo(selectedFile)
    }

    // A logo, or the button that asks for one, against the zone's left or right side.
    component LogoZone: Item {
        id: zone
        property url source
        property string placeholder
        property bool alignRight: false
        property bool plate
        property bool transparent
        signal chooseRequested()
        signal removeRequested()
        signal transparentToggled()
        signal plateToggled()

        Rectangle {
            objectName: "logoPlate"
            // Follows the painted image, which a right-aligned zone draws at its right.
            x: logo.x + (zone.alignRight ? logo.width - logo.paintedWidth : 0) - 8
            y: logo.y + (logo.height - logo.paintedHeight) / 2 - 8
            width: logo.paintedWidth + 16
            height: logo.paintedHeight + 16
            radius: 10
            color: Theme.logoCard
            visible: zone.plate && logo.visible && logo.status === Image.Ready
        }

        Image {
            id: logo
            objectName: "logo"
            visible: zone.source.toString() !== ""
            source: zone.source
            width: Math.min(340, zone.width)
            height: 88
            // Decoded off the GUI thread and at the height shown, so that a huge logo
            // neither stalls the window nor fills its memory. Only the height: with
            // both, a fitted image is decoded large enough to cover the whole box.
            asynchronous: true
            sourceSize.height: Math.ceil(height * Screen.devicePixelRatio)
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: zone.alignRight ? undefined : parent.left
            anchors.right: zone.alignRight ? parent.right : undefined
            fillMode: Image.PreserveAspectFit
            horizontalAlignment: zone.alignRight ? Image.AlignRight : Image.AlignLeft
            smooth: true
            mipmap: true

            MouseArea {
                id: logoArea
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                cursorShape: Qt.PointingHandCursor
                hoverEnabled: true
                onClicked: mouse => {
                    if (mouse.button === Qt.RightButton)
                        logoMenu.popup()
                    else
                        zone.chooseRequested()
                }
                ToolTip.visible: containsMouse
                ToolTip.text: "Cliquer pour changer · clic droit pour retirer"
            }
        }

        Button {
            objectName: "addLogo"
            visible: !logo.visible
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: zone.alignRight ? undefined : parent.left
            anchors.right: zone.alignRight ? parent.right : undefined
            flat: true
            text: "+ " + zone.placeholder
            onClicked: zone.chooseRequested()
            background: Rectangle {
                color: "transparent"
                radius: 8
                border.width: 1
                // The outline of an empty logo place, drawn only here.
                border.color: Qt.rgba(1, 1, 1, 0.35)
            }
        }

        FitMenu {
            id: logoMenu
            objectName: "logoMenu"

            MenuItem {
                text: "Choisir une image…"
                onTriggered: zone.chooseRequested()
            }
            MenuItem {
                objectName: "transparentItem"
                text: "Fond blanc transparent"
                checkable: true
                checked: zone.transparent
                onTriggered: {
                    zone.transparentToggled()
                    checked = Qt.binding(() => zone.transparent)
                }
            }
            MenuItem {
                objectName: "plateItem"
                text: "Plaque claire derrière le logo"
                checkable: true
                checked: zone.plate
                onTriggered: {
                    zone.plateToggled()
                    checked = Qt.binding(() => zone.plate)
                }
            }
            MenuItem {
                objectName: "removeItem"
                text: "Retirer"
                onTriggered: zone.removeRequested()
            }
        }
    }

    Row {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 3

        Repeater {
            model: Theme.stripe

            Rectangle {
                required property color modelData
                width: root.width / 6
                height: 3
                color: modelData
            }
        }
    }
}
