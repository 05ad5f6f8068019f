#include "TestEnvironment.h"

#include "multiviewer/FontFamilies.h"
#include "picture/BundledFonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

// The families the windows and the mosaic draw their texts in. The
// application's font is pinned: the rule must not depend on what is installed.
class TestFontFamilies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QGuiApplication::setFont(QFont(QStringLiteral("Pinned Sans"))); }

    void chosenElseApplication_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("labels");
        QTest::addColumn<QString>("titleFamily");
        QTest::addColumn<QString>("labelsFamily");
        // clang-format off
        QTest::newRow("none chosen") << "" << "" << "Pinned Sans" << "Pinned Sans";
        QTest::newRow("names only") << "" << "DejaVu Serif" << "DejaVu Serif" << "DejaVu Serif";
        QTest::newRow("title only") << "Une police" << "" << "Une police" << "Pinned Sans";
        QTest::newRow("both") << "Une police" << "DejaVu Serif" << "Une police" << "DejaVu Serif";
        QTest::newRow("blank is a name") << " " << "" << " " << "Pinned Sans";
        // clang-format on
    }
    void chosenElseApplication()
    {
        QFETCH(QString, title);
        QFETCH(QString, labels);
        QFETCH(QString, titleFamily);
        QFETCH(QString, labelsFamily);
        QCOMPARE(FontFamilies::forTitle(title, labels), titleFamily);
        QCOMPARE(FontFamilies::forLabels(labels), labelsFamily);

        // The windows ask the same rule.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        const QString document = QStringLiteral("import QtQml\nimport Halvaro\nQtObject {\n"
                                                "  property string title: FontFamilies.title(\"%1\", \"%2\")\n"
                                                "  property string labels: FontFamilies.labels(\"%2\")\n"
                                                "  property string mono: FontFamilies.mono\n"
                                                "}\n");
        component.setData(document.arg(title, labels).toUtf8(), QUrl(QStringLiteral("qrc:/fonts.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("title").toString(), titleFamily);
        QCOMPARE(object->property("labels").toString(), labelsFamily);
        QCOMPARE(object->property("mono").toString(), FontFamilies::fixedPitch());
    }

    // Whatever the windows use, the mosaic draws with the shipped fonts.
    void mosaicUsesTheShippedFonts()
    {
        QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Serif")));
        const QFont sans = FontFamilies::forMosaic(20);
        const QFont mono = FontFamilies::forMosaic(0, true);
        QGuiApplication::setFont(QFont(QStringLiteral("Pinned Sans")));
        QCOMPARE(sans.family(), BundledFonts::sans());
        QCOMPARE(sans.pixelSize(), 20);
        QCOMPARE(mono.family(), BundledFonts::mono());
        QCOMPARE(mono.pixelSize(), 1);
        QCOMPARE(FontFamilies::fixedPitch(), mono.family());
    }
};

HLR_TEST_MAIN(TestFontFamilies)
#include "tst_fontfamilies.moc"
