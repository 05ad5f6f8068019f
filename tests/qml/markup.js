.pragma library

// A source name that a text read as markup would turn into an image element.
var hostile = "<img src=x onerror=alert(1)>"

// Every text, label or menu entry under `root` (popups and menus included) that
// shows `hostile` in a way Qt may read as markup; returns their descriptions.
function readAsMarkup(root, plainText) {
    const found = []
    const seen = new Set()
    function visit(object) {
        if (!object || seen.has(object))
            return
        seen.add(object)
        // Text inputs never read markup.
        if (object.text !== undefined && object.echoMode === undefined && String(object.text).indexOf(hostile) >= 0) {
            const shown = object.textFormat !== undefined ? object : object.contentItem
            if (!shown || shown.textFormat !== plainText)
                found.push(String(object) + " \"" + object.objectName + "\"")
        }
        if (object.data !== undefined)
            for (let i = 0; i < object.data.length; ++i)
                visit(object.data[i])
        if (object.contentModel !== undefined && typeof object.itemAt === "function")
            for (let i = 0; i < object.count; ++i)
                visit(object.itemAt(i))
        if (object.subMenu !== undefined)
            visit(object.subMenu)
    }
    visit(root)
    return found
}
