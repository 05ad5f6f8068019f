#include "QtTranslations.h"

#include "AppLog.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QtDebug>

namespace {

// Texts of Qt Quick's own dialog windows that Qt's French catalogue of this
// version lacks, by context (the dialog's file name) and English text.
class DialogTexts : public QTranslator
{
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        static const QHash<QString, QString> texts = {
            {QStringLiteral("FileDialog|File name"), QStringLiteral("Nom du fichier")},
            {QStringLiteral("FileDialog|Filter"), QStringLiteral("Filtre")},
            {QStringLiteral("ColorDialog|Color"), QStringLiteral("Couleur")},
            {QStringLiteral("FontDialog|Family"), QStringLiteral("Famille")},
            {QStringLiteral("FontDialog|Style"), QStringLiteral("Style")},
            {QStringLiteral("FontDialog|Size"), QStringLiteral("Taille")},
        };
        if (!context || !sourceText)
            return {};
        return texts.value(QLatin1String(context) + QLatin1Char('|') + QLatin1String(sourceText));
    }
};

} // namespace

bool QtTranslations::install(QCoreApplication &app)
{
    static bool installed = false;
    static bool found = false;
    if (installed)
        return found;
    installed = true;

    auto *qt = new QTranslator(&app);
    found = qt->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qt"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (found)
        QCoreApplication::installTranslator(qt);
    else
        qCWarning(lcApp).noquote() << "traductions de Qt introuvables (paquet qt6-translations-l10n) :"
                                   << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QCoreApplication::installTranslator(new DialogTexts(&app));
    return found;
}
