#pragma once

class QCoreApplication;

// Qt's own texts in French (the buttons of the file and colour dialogs, the
// text fields' context menus), as the rest of the interface speaks.
class QtTranslations
{
public:
    /// Installs them once per process; false when Qt's French catalogue is missing
    /// (Debian's qt6-translations-l10n), in which case a line on standard error says so.
    static bool install(QCoreApplication &app);
};
