#pragma once

#include <QFont>
#include <QString>

// The font of every window: the shipped DejaVu Sans, then Symbola (installed
// with the application) for the few symbols it lacks. Named outright so that
// the windows' texts, buttons and glyphs (⌄ ✎ ♪ ⚠ ▦ ⇪ ⚙ …) take the same widths
// on every machine, whatever fonts it has installed and whatever its desktop
// calls "Sans".
class InterfaceFont
{
public:
    /// The symbol font searched after the shipped family.
    static QString symbols();
    /// The interface font at Qt's default size (9 points, 12 pixels at 96 dpi).
    static QFont font();
    /// Makes it the application's font. Needs the QGuiApplication.
    static void apply();
};
