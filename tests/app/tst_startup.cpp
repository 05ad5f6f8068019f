#include "TestEnvironment.h"

#include "app/AppLog.h"
#include "app/PlainLog.h"
#include "app/QmlModules.h"
#include "app/QtTranslations.h"

#include <QLoggingCategory>
#include <QQmlEngine>

// What the application checks and installs before its windows load.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    // The set-up script installs every module the windows import; one that is
    // not there is reported by its package, once.
    void missingModulesNamedByPackage()
    {
        QQmlEngine engine;
        QCOMPARE(QmlModules::missingPackages(engine), QStringList());
        QList<QmlModules::Module> modules = QmlModules::required();
        modules.append({QStringLiteral("Halvaro.Absent"), QStringLiteral("qml6-module-absent")});
        modules.append({QStringLiteral("Halvaro.Absent.Part"), QStringLiteral("qml6-module-absent")});
        QCOMPARE(QmlModules::missingPackages(engine, modules), QStringList{QStringLiteral("qml6-module-absent")});
        const QString message = QmlModules::message({QStringLiteral("qml6-module-absent")});
        QVERIFY2(message.contains(QStringLiteral("apt install qml6-module-absent")), qPrintable(message));
    }

    // The program's own lines reach the output as they read before there were
    // categories: under the category Qt's patterns leave unnamed, so no
    // "hlr.app: " in front of them; Qt's own lines keep their category.
    void ownLinesWithoutCategoryName()
    {
        static QList<QPair<QByteArray, QString>> lines;
        lines.clear();
        const auto capture = [](QtMsgType, const QMessageLogContext &context, const QString &message) {
            lines.append({QByteArray(context.category), message});
        };
        const QtMessageHandler previous = qInstallMessageHandler(capture);
        plainlog::install();
        qCInfo(lcApp, "arrêté");
        const QLoggingCategory other("qt.test.other");
        qCWarning(other, "autre");
        qInstallMessageHandler(previous);
        const QList<QPair<QByteArray, QString>> expected{{"default", QStringLiteral("arrêté")},
                                                         {"qt.test.other", QStringLiteral("autre")}};
        QCOMPARE(lines, expected);
    }

    void dialogsModulesAreChecked()
    {
        QStringList uris;
        for (const QmlModules::Module &module : QmlModules::required())
            uris.append(module.uri);
        // The file dialog loads it only when it opens, and crashed without it.
        QVERIFY(uris.contains(QStringLiteral("Qt.labs.folderlistmodel")));
        QVERIFY(uris.contains(QStringLiteral("QtQuick.Dialogs.quickimpl")));
    }

    void qtTextsInFrench_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("french");
        // clang-format off
        QTest::newRow("dialog button") << "QPlatformTheme" << "Cancel" << "Annuler";
        QTest::newRow("open button") << "QPlatformTheme" << "Open" << "Ouvrir";
        QTest::newRow("file dialog filter") << "FileDialog" << "Filter" << "Filtre";
        QTest::newRow("file name") << "FileDialog" << "File name" << "Nom du fichier";
        QTest::newRow("colour dialog") << "ColorDialog" << "Color" << "Couleur";
        // clang-format on
    }

    void qtTextsInFrench()
    {
        QFETCH(QString, context);
        QFETCH(QString, english);
        QFETCH(QString, french);
        QVERIFY2(QtTranslations::install(*QCoreApplication::instance()), "qt6-translations-l10n is installed");
        QCOMPARE(QCoreApplication::translate(context.toUtf8(), english.toUtf8()), french);
    }
};

HLR_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
