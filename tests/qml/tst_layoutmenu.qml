import QtQuick
import QtQuick.Controls
import QtTest
import Halvaro

// The toolbar's menu of named layouts against the application's own list.
Item {
    id: root
    width: 900
    height: 600

    Shortcut {
        id: keyText
        enabled: false
    }

    LayoutMenu {
        id: button
        x: 20
        y: 20
    }

    TestCase {
        name: "LayoutMenu"
        when: windowShown

        readonly property QtObject layouts: App.namedLayouts

        function init() {
            while (layouts.count > 0)
                layouts.remove(0)
        }

        function cleanup() {
            findChild(button, "layoutMenu").close()
            findChild(button, "layoutNamePopup").close()
            findChild(button, "removeLayoutConfirm").close()
        }

        function openMenu() {
            mouseClick(button)
            const menu = findChild(button, "layoutMenu")
            tryCompare(menu, "opened", true)
            return menu
        }

        function typeName(text) {
            const popup = findChild(button, "layoutNamePopup")
            tryCompare(popup, "opened", true)
            const field = findChild(popup.contentItem, "layoutNameField")
            field.text = text
            mouseClick(findChild(popup.contentItem, "layoutNameOk"))
            return popup
        }

        // The entries in the menu's order: save, the layouts, rename, delete.
        function entries(menu) {
            const texts = []
            for (let i = 0; i < menu.count; ++i) {
                const item = menu.itemAt(i)
                if (item && item.visible && item.text !== undefined)
                    texts.push(item.subMenu ? item.subMenu.title : item.text)
            }
            return texts.filter(t => t !== "")
        }

        function test_save_from_the_menu() {
            let menu = openMenu()
            compare(entries(menu), ["Enregistrer la disposition…", "Aucune disposition enregistrée", "Renommer",
                                    "Supprimer"])
            findChild(menu.contentItem, "saveLayoutItem").triggered()
            const popup = typeName("Plateau")
            tryCompare(popup, "opened", false)
            compare(layouts.names(), ["Plateau"])
            menu = openMenu()
            compare(entries(menu), ["Enregistrer la disposition…", "1 · Plateau", "Renommer", "Supprimer"])
        }

        function test_blank_name_stays_open_and_says_why() {
            button.openNamePopup(-1)
            const popup = typeName("   ")
            wait(50)
            verify(popup.opened)
            const error = findChild(popup.contentItem, "layoutNameError")
            verify(error.visible)
            compare(error.text, "Nom vide")
            compare(layouts.count, 0)
        }

        function test_a_kept_name_says_it_replaces() {
            layouts.save("Plateau")
            button.openNamePopup(-1)
            const popup = findChild(button, "layoutNamePopup")
            tryCompare(popup, "opened", true)
            const note = findChild(popup.contentItem, "layoutReplaceNote")
            verify(!note.visible)
            findChild(popup.contentItem, "layoutNameField").text = "plateau"
            verify(note.visible)
        }

        function test_recall_entry() {
            App.layout.cols = 2
            layouts.save("Deux")
            App.layout.cols = 5
            const menu = openMenu()
            let recall = null
            for (let i = 0; i < menu.count; ++i) {
                if (menu.itemAt(i).text === "1 · Deux")
                    recall = menu.itemAt(i)
            }
            verify(recall)
            waitForItemPolished(menu.contentItem)
            mouseClick(recall)
            compare(App.layout.cols, 2)
        }

        // Ctrl+Shift+1…9 recall the first nine, and their entries say so.
        function test_recall_keys() {
            for (let i = 1; i <= 10; ++i) {
                App.layout.cols = i % 8 + 1
                layouts.save("L" + i)
            }
            App.layout.cols = 1
            keyClick(Qt.Key_2, Qt.ControlModifier | Qt.ShiftModifier)
            compare(App.layout.cols, 3)
            keyClick(Qt.Key_9, Qt.ControlModifier | Qt.ShiftModifier)
            compare(App.layout.cols, 2)
            const menu = openMenu()
            const keys = []
            for (let i = 0; i < menu.count; ++i) {
                const item = menu.itemAt(i)
                if (item.objectName === "recallLayoutItem") {
                    const label = findChild(item, "shortcutText")
                    keys.push(label.visible ? label.text : "")
                    verify(item.width >= item.implicitWidth - 0.5, item.text + " whole with its key")
                }
            }
            // As the platform writes them ("Ctrl+Maj+1" in French).
            const expected = []
            for (let n = 1; n <= 9; ++n) {
                keyText.sequence = "Ctrl+Shift+" + n
                expected.push(keyText.nativeText)
            }
            expected.push("")
            verify(expected[0].endsWith("+1") && expected[0].startsWith("Ctrl+"), expected[0])
            compare(keys, expected)
            // Deleting the first moves every layout's key up by one.
            menu.close()
            layouts.remove(0)
            // The deleted entry, and the key it held, go once the events run.
            wait(0)
            keyClick(Qt.Key_1, Qt.ControlModifier | Qt.ShiftModifier)
            compare(App.layout.cols, 3)
            App.layout.setPreset(2, 2)
        }

        function test_rename_starts_from_the_name() {
            layouts.save("Plateau")
            button.openNamePopup(0)
            const popup = findChild(button, "layoutNamePopup")
            tryCompare(popup, "opened", true)
            compare(findChild(popup.contentItem, "layoutNameField").text, "Plateau")
            compare(findChild(popup.contentItem, "layoutNameOk").text, "Renommer")
            typeName("Studio")
            tryCompare(popup, "opened", false)
            compare(layouts.names(), ["Studio"])
        }

        function test_delete_asks_first() {
            layouts.save("A")
            layouts.save("B")
            button.askRemove(1)
            const confirm = findChild(button, "removeLayoutConfirm")
            tryCompare(confirm, "opened", true)
            compare(findChild(confirm.contentItem, "question").text, "Supprimer la disposition « B » ?")
            mouseClick(findChild(confirm.contentItem, "cancelButton"))
            compare(layouts.names(), ["A", "B"])
            button.askRemove(1)
            tryCompare(confirm, "opened", true)
            mouseClick(findChild(confirm.contentItem, "confirmButton"))
            compare(layouts.names(), ["A"])
        }

        // The layouts after a deleted one move up, their numbers with them.
        function test_numbers_follow_a_deletion() {
            layouts.save("A")
            layouts.save("B")
            layouts.save("C")
            layouts.remove(0)
            const menu = openMenu()
            compare(entries(menu), ["Enregistrer la disposition…", "1 · B", "2 · C", "Renommer", "Supprimer"])
            for (const name of ["renameLayoutMenu", "removeLayoutMenu"]) {
                const sub = findChild(button, name)
                compare([sub.itemAt(0).text, sub.itemAt(1).text], ["1 · B", "2 · C"], name)
            }
        }
    }
}
