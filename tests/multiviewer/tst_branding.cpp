#include "TestEnvironment.h"

#include "app/AppController.h"
#include "multiviewer/Logos.h"

#include <QDir>
#include <QMetaProperty>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <memory>

namespace {

QMetaProperty metaProperty(const QObject *object, const char *name)
{
    const QMetaObject *meta = object->metaObject();
    return meta->property(meta->indexOfProperty(name));
}

QString whiteLogo(const QString &path)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixel(20, 10, qRgb(0, 0, 0));
    return image.save(path) ? path : QString();
}

} // namespace

// The label style, the title style and the logos held by the controller.
class TestBranding : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_files;
    static std::unique_ptr<AppController> make() { return std::make_unique<AppController>(); }

private slots:
    void init()
    {
        QSettings().clear();
        QDir(logos::directory()).removeRecursively();
    }

    void defaults()
    {
        auto app = make();
        QCOMPARE(app->showLabels(), true);
        QCOMPARE(app->labelSize(), 12.0);
        QCOMPARE(app->labelBold(), true);
        QCOMPARE(app->labelColor(), QColor(Qt::white));
        QCOMPARE(app->projectName(), QString());
        QCOMPARE(app->companyLogo(), QUrl());
        QCOMPARE(app->clientLogo(), QUrl());
        QCOMPARE(app->fontFamily(), QString());
        QCOMPARE(app->titleFont(), QString());
        QCOMPARE(app->titleSize(), 42.0);
        QCOMPARE(app->titleWeight(), 3);
        QCOMPARE(app->titleColor(), QColor(Qt::white));
        QCOMPARE(app->titleUppercase(), false);
        QCOMPARE(app->titleTracking(), 0.0);
        QCOMPARE(app->companyTransparent(), false);
        QCOMPARE(app->companyPlate(), false);
        QCOMPARE(app->clientTransparent(), false);
        QCOMPARE(app->clientPlate(), false);
    }

    void setters_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("held");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored"); // invalid: nothing written
        QTest::addColumn<int>("emitted");

        const QVariant none;
        QTest::newRow("labels hidden") << QByteArray("showLabels") << QVariant(false) << QVariant(false)
                                       << "labels/show" << QVariant(false) << 1;
        QTest::newRow("labels same") << QByteArray("showLabels") << QVariant(true) << QVariant(true)
                                     << "labels/show" << none << 0;
        QTest::newRow("label size unclamped") << QByteArray("labelSize") << QVariant(300.0) << QVariant(300.0)
                                              << "labels/size" << QVariant(300.0) << 1;
        QTest::newRow("label size within 1e-12") << QByteArray("labelSize") << QVariant(12.0 + 1e-12)
                                                 << QVariant(12.0) << "labels/size" << none << 0;
        QTest::newRow("label size just beyond") << QByteArray("labelSize") << QVariant(12.0 + 1e-9)
                                                << QVariant(12.0 + 1e-9) << "labels/size" << QVariant(12.0 + 1e-9)
                                                << 1;
        QTest::newRow("label size not a number")
            << QByteArray("labelSize") << QVariant(std::numeric_limits<double>::quiet_NaN()) << QVariant(12.0)
            << "labels/size" << none << 0;
        QTest::newRow("label colour as text, opacity dropped")
            << QByteArray("labelColor") << QVariant(QColor(255, 204, 0, 128)) << QVariant(QColor(255, 204, 0, 128))
            << "labels/color" << QVariant(QStringLiteral("#ffcc00")) << 1;
        QTest::newRow("label colour same") << QByteArray("labelColor") << QVariant(QColor("#ffffff"))
                                           << QVariant(QColor(Qt::white)) << "labels/color" << none << 0;
        QTest::newRow("project not trimmed") << QByteArray("projectName") << QVariant("  ") << QVariant("  ")
                                             << "brand/project" << QVariant("  ") << 1;
        QTest::newRow("font") << QByteArray("fontFamily") << QVariant("DejaVu Serif") << QVariant("DejaVu Serif")
                              << "brand/font" << QVariant("DejaVu Serif") << 1;
        QTest::newRow("title font") << QByteArray("titleFont") << QVariant("DejaVu Sans")
                                    << QVariant("DejaVu Sans") << "brand/titleFont" << QVariant("DejaVu Sans") << 1;
        QTest::newRow("title size 100 gives 72") << QByteArray("titleSize") << QVariant(100.0) << QVariant(72.0)
                                                 << "brand/titleSize" << QVariant(72.0) << 1;
        QTest::newRow("title size 5 gives 20") << QByteArray("titleSize") << QVariant(5.0) << QVariant(20.0)
                                               << "brand/titleSize" << QVariant(20.0) << 1;
        QTest::newRow("title size within the range") << QByteArray("titleSize") << QVariant(42.5)
                                                        << QVariant(42.5) << "brand/titleSize" << QVariant(42.5)
                                                        << 1;
        QTest::newRow("title weight 7 gives 5") << QByteArray("titleWeight") << QVariant(7) << QVariant(5)
                                                << "brand/titleWeight" << QVariant(5) << 1;
        QTest::newRow("title weight -2 gives 0") << QByteArray("titleWeight") << QVariant(-2) << QVariant(0)
                                                 << "brand/titleWeight" << QVariant(0) << 1;
        QTest::newRow("title weight same") << QByteArray("titleWeight") << QVariant(3) << QVariant(3)
                                           << "brand/titleWeight" << none << 0;
        QTest::newRow("title colour native") << QByteArray("titleColor") << QVariant(QColor(10, 20, 30, 40))
                                             << QVariant(QColor(10, 20, 30, 40)) << "brand/titleColor"
                                             << QVariant(QColor(10, 20, 30, 40)) << 1;
        QTest::newRow("capitals") << QByteArray("titleUppercase") << QVariant(true) << QVariant(true)
                                  << "brand/titleUpper" << QVariant(true) << 1;
        QTest::newRow("tracking -1 gives 0, unchanged") << QByteArray("titleTracking") << QVariant(-1.0)
                                                        << QVariant(0.0) << "brand/titleTracking" << none << 0;
        QTest::newRow("tracking 20 gives 12") << QByteArray("titleTracking") << QVariant(20.0) << QVariant(12.0)
                                              << "brand/titleTracking" << QVariant(12.0) << 1;
        QTest::newRow("tracking 2.5") << QByteArray("titleTracking") << QVariant(2.5) << QVariant(2.5)
                                      << "brand/titleTracking" << QVariant(2.5) << 1;
        QTest::newRow("company transparent") << QByteArray("companyTransparent") << QVariant(true)
                                             << QVariant(true) << "brand/companyTransparent" << QVariant(true) << 1;
        QTest::newRow("company plate") << QByteArray("companyPlate") << QVariant(true) << QVariant(true)
                                       << "brand/companyPlate" << QVariant(true) << 1;
        QTest::newRow("client transparent") << QByteArray("clientTransparent") << QVariant(true) << QVariant(true)
                                            << "brand/clientTransparent" << QVariant(true) << 1;
        QTest::newRow("client plate") << QByteArray("clientPlate") << QVariant(true) << QVariant(true)
                                      << "brand/clientPlate" << QVariant(true) << 1;
    }
    void setters()
    {
        QFETCH(QByteArray, name);
        QFETCH(QVariant, value);
        QFETCH(QVariant, held);
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(int, emitted);

        auto app = make();
        const QMetaProperty p = metaProperty(app.get(), name.constData());
        QVERIFY(p.isValid());
        QSignalSpy spy(app.get(), p.notifySignal());
        QVERIFY(p.write(app.get(), value));
        QCOMPARE(spy.count(), emitted);
        QCOMPARE(p.read(app.get()), held);

        QSettings s;
        if (!stored.isValid()) {
            QVERIFY(!s.contains(key));
            return;
        }
        // The colours' stored types matter (text, native colour); the store gives
        // other values back as text once read from its file.
        if (stored.userType() == QMetaType::QColor || key == QLatin1String("labels/color"))
            QCOMPARE(s.value(key).userType(), stored.userType());
        QCOMPARE(s.value(key).toString(), stored.toString());
    }

    void valuesSurviveARestart()
    {
        {
            auto app = make();
            app->setShowLabels(false);
            app->setLabelSize(17.5);
            app->setLabelBold(false);
            app->setLabelColor(QColor(255, 204, 0, 100));
            app->setProjectName(QStringLiteral("Gala 2025"));
            app->setFontFamily(QStringLiteral("DejaVu Serif"));
            app->setTitleFont(QStringLiteral("DejaVu Sans"));
            app->setTitleSize(56);
            app->setTitleWeight(5);
            app->setTitleColor(QColor(10, 20, 30, 40));
            app->setTitleUppercase(true);
            app->setTitleTracking(3.5);
            app->setCompanyPlate(true);
            app->setClientTransparent(true);
        }
        auto app = make();
        QCOMPARE(app->showLabels(), false);
        QCOMPARE(app->labelSize(), 17.5);
        QCOMPARE(app->labelBold(), false);
        QCOMPARE(app->labelColor(), QColor(255, 204, 0)); // the opacity is not stored
        QCOMPARE(app->projectName(), QStringLiteral("Gala 2025"));
        QCOMPARE(app->fontFamily(), QStringLiteral("DejaVu Serif"));
        QCOMPARE(app->titleFont(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(app->titleSize(), 56.0);
        QCOMPARE(app->titleWeight(), 5);
        QCOMPARE(app->titleColor(), QColor(10, 20, 30, 40));
        QCOMPARE(app->titleUppercase(), true);
        QCOMPARE(app->titleTracking(), 3.5);
        QCOMPARE(app->companyPlate(), true);
        QCOMPARE(app->clientTransparent(), true);
        QCOMPARE(app->companyTransparent(), false);
    }

    void corruptStoreValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QVariant>("read");
        QTest::newRow("size text") << "labels/size" << QVariant("grand") << QByteArray("labelSize") << QVariant(12.0);
        QTest::newRow("size infinite") << "labels/size" << QVariant("inf") << QByteArray("labelSize")
                                       << QVariant(12.0);
        QTest::newRow("size negative") << "labels/size" << QVariant(-4.0) << QByteArray("labelSize")
                                       << QVariant(12.0);
        QTest::newRow("size huge") << "labels/size" << QVariant(1e9) << QByteArray("labelSize") << QVariant(12.0);
        QTest::newRow("size as stored") << "labels/size" << QVariant(60.0) << QByteArray("labelSize")
                                        << QVariant(60.0);
        QTest::newRow("colour name") << "labels/color" << QVariant("red") << QByteArray("labelColor")
                                     << QVariant(QColor(Qt::red));
        QTest::newRow("colour garbage") << "labels/color" << QVariant("#zzz") << QByteArray("labelColor")
                                        << QVariant(QColor(Qt::white));
        QTest::newRow("title colour text") << "brand/titleColor" << QVariant("#102030")
                                           << QByteArray("titleColor") << QVariant(QColor(0x10, 0x20, 0x30));
        QTest::newRow("title colour garbage") << "brand/titleColor" << QVariant(17) << QByteArray("titleColor")
                                              << QVariant(QColor(Qt::white));
        QTest::newRow("weight text") << "brand/titleWeight" << QVariant("gras") << QByteArray("titleWeight")
                                     << QVariant(3);
        QTest::newRow("weight beyond the list") << "brand/titleWeight" << QVariant(9) << QByteArray("titleWeight")
                                                << QVariant(5);
        QTest::newRow("title size beyond") << "brand/titleSize" << QVariant(500.0) << QByteArray("titleSize")
                                           << QVariant(72.0);
        QTest::newRow("title size nan") << "brand/titleSize" << QVariant("nan") << QByteArray("titleSize")
                                        << QVariant(42.0);
        QTest::newRow("tracking beyond") << "brand/titleTracking" << QVariant(-3.0) << QByteArray("titleTracking")
                                         << QVariant(0.0);
    }
    void corruptStoreValues()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QByteArray, name);
        QFETCH(QVariant, read);
        QSettings().setValue(key, stored);
        auto app = make();
        QCOMPARE(metaProperty(app.get(), name.constData()).read(app.get()), read);
    }

    void resetTitleStyle()
    {
        auto app = make();
        QSignalSpy spy(app.get(), &AppController::brandChanged);
        app->resetTitleStyle();
        QCOMPARE(spy.count(), 0);

        app->setFontFamily(QStringLiteral("DejaVu Serif"));
        app->setProjectName(QStringLiteral("Gala"));
        app->setTitleFont(QStringLiteral("DejaVu Sans"));
        app->setTitleSize(60);
        app->setTitleColor(Qt::red);
        app->setTitleTracking(4);
        app->setLabelSize(20);
        spy.clear();
        app->resetTitleStyle();
        QCOMPARE(spy.count(), 4); // font, size, colour, tracking: one signal per changed value
        QCOMPARE(app->titleFont(), QString());
        QCOMPARE(app->titleSize(), 42.0);
        QCOMPARE(app->titleWeight(), 3);
        QCOMPARE(app->titleColor(), QColor(Qt::white));
        QCOMPARE(app->titleTracking(), 0.0);
        QCOMPARE(app->fontFamily(), QStringLiteral("DejaVu Serif"));
        QCOMPARE(app->projectName(), QStringLiteral("Gala"));
        QCOMPARE(app->labelSize(), 20.0);
        QSettings s;
        QCOMPARE(s.value("brand/titleSize").toDouble(), 42.0);
        QCOMPARE(s.value("brand/titleColor").value<QColor>(), QColor(Qt::white));
    }

    void companyLogoLifecycle()
    {
        const QString chosen = whiteLogo(m_files.filePath(QStringLiteral("Prestataire.PNG")));
        const QString stored = logos::directory() + QStringLiteral("/company.png");
        {
            auto app = make();
            QSignalSpy spy(app.get(), &AppController::brandChanged);
            app->setCompanyLogo(QUrl::fromLocalFile(chosen));
            QCOMPARE(spy.count(), 1);
            QCOMPARE(app->companyLogo(), QUrl::fromLocalFile(stored));
            QSettings s;
            QCOMPARE(s.value("brand/companyLogo").toString(), stored);
            QCOMPARE(s.value("brand/companyLogoRemoved").toBool(), false);

            // A file that is not an image changes nothing.
            QFile junk(m_files.filePath(QStringLiteral("junk.png")));
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("junk");
            junk.close();
            app->setCompanyLogo(QUrl::fromLocalFile(junk.fileName()));
            app->setCompanyLogo(QUrl(QStringLiteral("https://example.com/logo.png")));
            QCOMPARE(spy.count(), 1);
            QCOMPARE(app->companyLogo(), QUrl::fromLocalFile(stored));

            // Shown transparent: the copy's URL with its time as the query.
            app->setCompanyTransparent(true);
            const QUrl shown = app->companyLogo();
            QCOMPARE(shown.adjusted(QUrl::RemoveQuery),
                     QUrl::fromLocalFile(logos::directory() + QStringLiteral("/company_transparent.png")));
            QVERIFY(shown.query().toLongLong() > 0);
            app->setCompanyTransparent(false);
            QCOMPARE(app->companyLogo(), QUrl::fromLocalFile(stored));
        }
        {
            auto app = make();
            QCOMPARE(app->companyLogo(), QUrl::fromLocalFile(stored));
            QSignalSpy spy(app.get(), &AppController::brandChanged);
            app->clearCompanyLogo();
            QCOMPARE(spy.count(), 1);
            QCOMPARE(app->companyLogo(), QUrl());
            QSettings s;
            QVERIFY(!s.contains("brand/companyLogo"));
            QCOMPARE(s.value("brand/companyLogoRemoved").toBool(), true);
        }
        auto app = make();
        QCOMPARE(app->companyLogo(), QUrl());
        QVERIFY(QFile::exists(stored));
        app->setCompanyLogo(QUrl::fromLocalFile(chosen));
        QCOMPARE(QSettings().value("brand/companyLogoRemoved").toBool(), false);
    }

    void clientLogoAndVanishedCopy()
    {
        const QString chosen = whiteLogo(m_files.filePath(QStringLiteral("client.bmp")));
        auto app = make();
        app->setClientLogo(QUrl::fromLocalFile(chosen));
        const QString stored = logos::directory() + QStringLiteral("/client.bmp");
        QCOMPARE(app->clientLogo(), QUrl::fromLocalFile(stored));
        QCOMPARE(QSettings().value("brand/clientLogo").toString(), stored);
        QVERIFY(!QSettings().contains("brand/clientLogoRemoved"));

        // A stored path whose file has gone reads as no logo.
        QVERIFY(QFile::remove(stored));
        QCOMPARE(app->clientLogo(), QUrl());
        app->setClientTransparent(true);
        QCOMPARE(app->clientLogo(), QUrl());

        app->setClientLogo(QUrl::fromLocalFile(chosen));
        app->clearClientLogo();
        QCOMPARE(app->clientLogo(), QUrl());
        QVERIFY(!QSettings().contains("brand/clientLogo"));
        QVERIFY(!QSettings().contains("brand/clientLogoRemoved"));
    }

    void largeLogoTurnsTransparentLater()
    {
        QImage image(1200, 800, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.setPixel(600, 400, qRgb(0, 0, 0));
        QVERIFY(image.save(m_files.filePath(QStringLiteral("grand.png"))));
        auto app = make();
        app->setCompanyLogo(QUrl::fromLocalFile(m_files.filePath(QStringLiteral("grand.png"))));
        const QUrl stored = QUrl::fromLocalFile(logos::directory() + QStringLiteral("/company.png"));
        QSignalSpy spy(app.get(), &AppController::brandChanged);
        app->setCompanyTransparent(true);
        QCOMPARE(spy.count(), 1);
        // The window is not kept waiting: the untreated logo until the copy is made.
        QCOMPARE(app->companyLogo(), stored);
        QVERIFY(spy.wait(60000));
        const QUrl shown = app->companyLogo();
        QCOMPARE(shown.adjusted(QUrl::RemoveQuery),
                 QUrl::fromLocalFile(logos::directory() + QStringLiteral("/company_transparent.png")));
        QVERIFY(shown.query().toLongLong() > 0);
        QCOMPARE(QSettings().value("brand/companyTransparentSource").toString(), stored.toLocalFile());
        QCOMPARE(spy.count(), 2);
    }

    void logosForThePatterns()
    {
        QImage image(400, 100, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        QVERIFY(image.save(m_files.filePath(QStringLiteral("bleu.png"))));
        auto app = make();
        app->setClientLogo(QUrl::fromLocalFile(m_files.filePath(QStringLiteral("bleu.png"))));
        app->setClientTransparent(true);
        // The shown URL carries a query; the pattern's image is read all the same.
        QCOMPARE(app->logoForMire(app->clientLogo(), true).size(), QSize(424, 124));
        QCOMPARE(app->logoForMire(app->clientLogo(), false).size(), QSize(400, 100));
        QVERIFY(app->logoForMire(app->companyLogo(), true).isNull());
    }
};

HLR_TEST_MAIN(TestBranding)
#include "tst_branding.moc"
