import QtQuick
import QtQuick.Controls

// A spin box for a count that also takes a typed number: Enter or leaving the
// field applies it, brought into the box's range like the arrows would.
SpinBox {
    id: box

    editable: true
    validator: RegularExpressionValidator {
        regularExpression: /[0-9]{0,3}/
    }
    valueFromText: (text, locale) => {
        const typed = parseInt(text, 10)
        return isNaN(typed) ? box.value : Math.max(box.from, Math.min(box.to, typed))
    }
    textFromValue: (value, locale) => String(value)
}
