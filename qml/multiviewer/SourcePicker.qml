import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// The sources of a tile's menu: a filter field and the list it narrows. Only
// the rows on screen are made, so thousands of sources cost an opening a few
// dozen rows; Return picks the first row shown, the arrows move in the list.
Control {
    id: picker

    property var sources: []
    // Those of them that refuse connections for a while.
    property var unreachable: []
    // The tile's source, checked in the list.
    property string current: ""
    readonly property SourceListModel model: rows
    readonly property ListView list: listView
    readonly property TextField field: filterField
    // Rows shown at most before the list scrolls.
    property int visibleRows: 12

    signal picked(string name)

    // Empties the field and goes back to the top, for the next opening.
    function clear() {
        filterField.clear()
        listView.positionViewAtBeginning()
    }
    function takeKeys() {
        filterField.forceActiveFocus()
    }

    padding: 6
    // As wide as the longest name shown, within bounds: measured on one name, not every row.
    implicitWidth: Math.max(280, Math.min(640, longestName.advanceWidth + 64)) + leftPadding + rightPadding
    implicitHeight: column.implicitHeight + topPadding + bottomPadding

    TextMetrics {
        id: longestName
        font: picker.font
        text: rows.longest
    }

    SourceListModel {
        id: rows
        sources: picker.sources
        unreachable: picker.unreachable
        filter: filterField.text
    }

    contentItem: ColumnLayout {
        id: column
        spacing: 4

        TextField {
            id: filterField
            objectName: "sourceFilter"
            Layout.fillWidth: true
            placeholderText: "Filtrer les sources…"
            selectByMouse: true
            onAccepted: if (rows.count > 0) picker.picked(rows.at(listView.currentIndex >= 0 ? listView.currentIndex : 0))
            Keys.onDownPressed: listView.incrementCurrentIndex()
            Keys.onUpPressed: listView.decrementCurrentIndex()
        }

        ListView {
            id: listView
            objectName: "sourceList"
            readonly property real rowHeight: 32
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(Math.max(count, 1), picker.visibleRows) * rowHeight
            visible: count > 0
            clip: true
            model: rows
            currentIndex: -1
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: listView.count > picker.visibleRows ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            // A new filter starts again from the first row.
            Connections {
                target: rows
                function onModelReset() { listView.currentIndex = -1 }
            }

            delegate: NameMenuItem {
                required property int index
                required property string name
                required property bool unreachable
                width: ListView.view.width
                height: listView.rowHeight
                text: name
                note: unreachable ? "injoignable" : ""
                checkable: true
                checked: name === picker.current
                highlighted: hovered || ListView.isCurrentItem
                // A pick leaves the check to the tile: it follows the tile's source.
                onClicked: {
                    checked = Qt.binding(() => name === picker.current)
                    picker.picked(name)
                }
            }
        }

        Label {
            objectName: "sourceNone"
            visible: listView.count === 0
            Layout.fillWidth: true
            Layout.preferredHeight: listView.rowHeight
            leftPadding: 8
            verticalAlignment: Text.AlignVCenter
            text: filterField.text.trim() !== "" ? "Aucune source ne correspond" : "Aucune source détectée"
            color: picker.palette.placeholderText
        }
    }
}
