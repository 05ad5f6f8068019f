/*
 * Checks how the label style, the title style and the two logos are kept: what the setters accept,
 * what they write to the settings store, and what a new pair of objects reads back. A Look holds
 * one LabelStyle and one Branding; building another on the same store stands for a restart of the
 * application. The table-driven tests reach the properties by name through Qt's meta-object
 * system, so one test body serves both classes. Chosen logos are copied into logos::directory(),
 * which lives outside the settings, so init() empties both before each test function and data row.
 */
#include "TestEnvironment.h"

#include "branding/Branding.h"
#include "branding/LabelStyle.h"
#include "branding/Logos.h"

#include <QDir>
#include <QMetaProperty>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// An unknown name gives index -1 and so an invalid property, which setters() checks for before
// using it.
QMetaProperty metaProperty(const QObject *object, const char *name)
{
    const QMetaObject *meta = object->metaObject();
    return meta->property(meta->indexOfProperty(name));
}

// A property's value as it is stored: an enumeration (the title weight) as its number.
QVariant readAsStored(const QMetaProperty &property, const QObject *object)
{
    // The tables give the title weight as a plain int; an enumeration's QVariant has another type
    // and would not compare equal to it.
    const QVariant value = property.read(object);
    return property.isEnumType() ? QVariant(value.toInt()) : value;
}

// Writes a white 40×20 image with a single black pixel in the middle and returns its path, or an
// empty string if saving failed. The path's suffix picks the file format. RGB32 has no alpha
// channel, so any transparency seen later comes from the logo's treatment.
QString whiteLogo(const QString &path)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixel(20, 10, qRgb(0, 0, 0));
    return image.save(path) ? path : QString();
}

// The two objects under test, as the application holds them.
struct Look
{
    LabelStyle labels;
    Branding brand;

    /// The one of the two that has the property.
    QObject *holder(const char *name)
    {
        // The label style is asked first. A name that neither object knows ends up with the brand,
        // where the property lookup then gives an invalid property. The cast gives both branches
        // the common type QObject*.
        return labels.metaObject()->indexOfProperty(name) >= 0 ? static_cast<QObject *>(&labels) : &brand;
    }
};

} // namespace

// The label style, the title style and the logos.
class TestBranding : public QObject
{
    Q_OBJECT

private:
    // Holds the images a user would choose, apart from the application's own copies. It lasts for
    // the whole run and init() does not empty it, so a chosen file is still there when a test
    // picks it a second time.
    QTemporaryDir m_files;
    // Each call builds a new pair that takes its values from the store as it is at that moment, so
    // anything a test plants must be written before this call.
    static std::unique_ptr<Look> make() { return std::make_unique<Look>(); }

private slots:
    void init()
    {
        hlr::test::StoredSettings().clear();
        // The logo copies are files, not settings: clearing the store alone would leave an earlier
        // test's company.png behind.
        QDir(logos::directory()).removeRecursively();
    }

    // The starting values on an empty store. The rows of setters() that expect no change, and the
    // fallbacks in corruptStoreValues(), rely on these same numbers, so a new default must be
    // carried over to them.
    void defaults()
    {
        auto look = make();
        QCOMPARE(look->labels.show(), true);
        QCOMPARE(look->labels.size(), 12.0);
        QCOMPARE(look->labels.bold(), true);
        QCOMPARE(look->labels.color(), QColor(Qt::white));
        QCOMPARE(look->brand.projectName(), QString());
        QCOMPARE(look->brand.companyLogo(), QUrl());
        QCOMPARE(look->brand.clientLogo(), QUrl());
        QCOMPARE(look->brand.fontFamily(), QString());
        QCOMPARE(look->brand.titleFont(), QString());
        QCOMPARE(look->brand.titleSize(), 42.0);
        QCOMPARE(look->brand.titleWeight(), 3);
        QCOMPARE(look->brand.titleColor(), QColor(Qt::white));
        QCOMPARE(look->brand.titleUppercase(), false);
        QCOMPARE(look->brand.titleTracking(), 0.0);
        QCOMPARE(look->brand.companyTransparent(), false);
        QCOMPARE(look->brand.companyPlate(), false);
        QCOMPARE(look->brand.clientTransparent(), false);
        QCOMPARE(look->brand.clientPlate(), false);
    }

    // Each row gives a property, the value written, the value then held, the settings key, the
    // value stored under it and the number of signals. Unchanged values are neither signalled nor
    // written: the rows without a stored value are the ones with zero signals.
    void setters_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("held");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored"); // invalid: nothing written
        QTest::addColumn<int>("emitted");

        const QVariant none;
        // clang-format off
        QTest::newRow("labels hidden") << QByteArray("show") << QVariant(false) << QVariant(false)
                                       << "labels/show" << QVariant(false) << 1;
        QTest::newRow("labels same") << QByteArray("show") << QVariant(true) << QVariant(true)
                                     << "labels/show" << none << 0;
        // The label size is taken as given, unlike the title size further down, which is limited
        // to a range.
        QTest::newRow("label size unclamped") << QByteArray("size") << QVariant(300.0) << QVariant(300.0)
                                              << "labels/size" << QVariant(300.0) << 1;
        // This row and the next bracket the tolerance for "same size": 1e-12 away from 12.0 is no
        // change, while 1e-9 away is a new value that is held, stored and signalled.
        QTest::newRow("label size within 1e-12") << QByteArray("size") << QVariant(12.0 + 1e-12)
                                                 << QVariant(12.0) << "labels/size" << none << 0;
        QTest::newRow("label size just beyond") << QByteArray("size") << QVariant(12.0 + 1e-9)
                                                << QVariant(12.0 + 1e-9) << "labels/size" << QVariant(12.0 + 1e-9)
                                                << 1;
        // NaN differs from everything, itself included, so a plain comparison with the current
        // size would take it for a change. It has to be refused explicitly, and 12.0 stays.
        QTest::newRow("label size not a number")
            << QByteArray("size") << QVariant(std::numeric_limits<double>::quiet_NaN()) << QVariant(12.0)
            << "labels/size" << none << 0;
        // The object keeps the opacity of 128, but the store gets only the red, green and blue as
        // text: 255, 204, 0 become ff, cc, 00. After a restart the colour is therefore opaque.
        QTest::newRow("label colour as text, opacity dropped")
            << QByteArray("color") << QVariant(QColor(255, 204, 0, 128)) << QVariant(QColor(255, 204, 0, 128))
            << "labels/color" << QVariant(QStringLiteral("#ffcc00")) << 1;
        QTest::newRow("label colour same") << QByteArray("color") << QVariant(QColor("#ffffff"))
                                           << QVariant(QColor(Qt::white)) << "labels/color" << none << 0;
        QTest::newRow("project not trimmed") << QByteArray("projectName") << QVariant("  ") << QVariant("  ")
                                             << "brand/project" << QVariant("  ") << 1;
        QTest::newRow("font") << QByteArray("fontFamily") << QVariant("DejaVu Serif") << QVariant("DejaVu Serif")
                              << "brand/font" << QVariant("DejaVu Serif") << 1;
        QTest::newRow("title font") << QByteArray("titleFont") << QVariant("DejaVu Sans")
                                    << QVariant("DejaVu Sans") << "brand/titleFont" << QVariant("DejaVu Sans") << 1;
        // Title sizes are limited to 20 to 72. The limited value is what is held and stored, so
        // 100 never reaches the settings file.
        QTest::newRow("title size 100 gives 72") << QByteArray("titleSize") << QVariant(100.0) << QVariant(72.0)
                                                 << "brand/titleSize" << QVariant(72.0) << 1;
        QTest::newRow("title size 5 gives 20") << QByteArray("titleSize") << QVariant(5.0) << QVariant(20.0)
                                               << "brand/titleSize" << QVariant(20.0) << 1;
        QTest::newRow("title size within the range") << QByteArray("titleSize") << QVariant(42.5)
                                                        << QVariant(42.5) << "brand/titleSize" << QVariant(42.5)
                                                        << 1;
        // Weights run from 0 to 5; 7 becomes 5 here and -2 becomes 0 in the next row.
        QTest::newRow("title weight 7 gives 5") << QByteArray("titleWeight") << QVariant(7) << QVariant(5)
                                                << "brand/titleWeight" << QVariant(5) << 1;
        QTest::newRow("title weight -2 gives 0") << QByteArray("titleWeight") << QVariant(-2) << QVariant(0)
                                                 << "brand/titleWeight" << QVariant(0) << 1;
        QTest::newRow("title weight same") << QByteArray("titleWeight") << QVariant(3) << QVariant(3)
                                           << "brand/titleWeight" << none << 0;
        // Unlike the label colour, this one is stored as a QColor, so its opacity of 40 is kept as
        // well.
        QTest::newRow("title colour native") << QByteArray("titleColor") << QVariant(QColor(10, 20, 30, 40))
                                             << QVariant(QColor(10, 20, 30, 40)) << "brand/titleColor"
                                             << QVariant(QColor(10, 20, 30, 40)) << 1;
        // The key is shorter than the property's name, so it cannot be derived from it; renaming
        // the key would lose the values users have already stored.
        QTest::newRow("capitals") << QByteArray("titleUppercase") << QVariant(true) << QVariant(true)
                                  << "brand/titleUpper" << QVariant(true) << 1;
        // The limit is applied before the comparison: -1 becomes 0, which is already held, so
        // nothing is written or signalled. Comparing first would have reported a change from 0 to
        // 0.
        QTest::newRow("tracking -1 gives 0, unchanged") << QByteArray("titleTracking") << QVariant(-1.0)
                                                        << QVariant(0.0) << "brand/titleTracking" << none << 0;
        // The upper limit of the tracking is 12.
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
        // clang-format on
    }
    void setters()
    {
        QFETCH(QByteArray, name);
        QFETCH(QVariant, value);
        QFETCH(QVariant, held);
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(int, emitted);

        auto look = make();
        QObject *holder = look->holder(name.constData());
        const QMetaProperty p = metaProperty(holder, name.constData());
        QVERIFY(p.isValid());
        // Listens to the property's own notify signal, whichever it is, so the body need not know
        // which class it is testing.
        QSignalSpy spy(holder, p.notifySignal());
        // The result only tells that the value could be passed to the setter. It is true as well
        // for the rows where the setter then keeps the old value.
        QVERIFY(p.write(holder, value));
        QCOMPARE(spy.count(), emitted);
        QCOMPARE(readAsStored(p, holder), held);

        hlr::test::StoredSettings s;
        if (!stored.isValid()) {
            // The store was empty at the start, so a key found here can only come from the setter.
            QVERIFY(!s.contains(key));
            return;
        }
        // The colours' stored types matter (text, native colour); the store gives
        // other values back as text once read from its file.
        if (stored.userType() == QMetaType::QColor || key == QLatin1String("labels/color"))
            QCOMPARE(s.value(key).userType(), stored.userType());
        // Compared as text so that a value still held as a number or a boolean equals the same
        // value read back as a string: false and "false" both give "false".
        QCOMPARE(s.value(key).toString(), stored.toString());
    }

    // Each value set differs from its default, so a key that was not written or not read shows up
    // as the default in the second half.
    void valuesSurviveARestart()
    {
        {
            auto look = make();
            look->labels.setShow(false);
            look->labels.setSize(17.5);
            look->labels.setBold(false);
            look->labels.setColor(QColor(255, 204, 0, 100));
            look->brand.setProjectName(QStringLiteral("Gala 2025"));
            look->brand.setFontFamily(QStringLiteral("DejaVu Serif"));
            look->brand.setTitleFont(QStringLiteral("DejaVu Sans"));
            look->brand.setTitleSize(56);
            look->brand.setTitleWeight(5);
            look->brand.setTitleColor(QColor(10, 20, 30, 40));
            look->brand.setTitleUppercase(true);
            look->brand.setTitleTracking(3.5);
            look->brand.setCompanyPlate(true);
            look->brand.setClientTransparent(true);
        }
        // The first pair is gone by now; these values can only come from the store.
        auto look = make();
        QCOMPARE(look->labels.show(), false);
        QCOMPARE(look->labels.size(), 17.5);
        QCOMPARE(look->labels.bold(), false);
        QCOMPARE(look->labels.color(), QColor(255, 204, 0)); // the opacity is not stored
        QCOMPARE(look->brand.projectName(), QStringLiteral("Gala 2025"));
        QCOMPARE(look->brand.fontFamily(), QStringLiteral("DejaVu Serif"));
        QCOMPARE(look->brand.titleFont(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(look->brand.titleSize(), 56.0);
        QCOMPARE(look->brand.titleWeight(), 5);
        QCOMPARE(look->brand.titleColor(), QColor(10, 20, 30, 40));
        QCOMPARE(look->brand.titleUppercase(), true);
        QCOMPARE(look->brand.titleTracking(), 3.5);
        QCOMPARE(look->brand.companyPlate(), true);
        QCOMPARE(look->brand.clientTransparent(), true);
        // The company's plate and the client's transparency were turned on, so this flag would
        // show the two logos' keys being mixed up.
        QCOMPARE(look->brand.companyTransparent(), false);
    }

    // Three outcomes are covered: a value of no use gives the default, one beyond a limited range
    // gives the nearest limit, and a usable one is read as it stands, even in another form.
    void corruptStoreValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QVariant>("read");
        // clang-format off
        QTest::newRow("size text") << "labels/size" << QVariant("grand") << QByteArray("size") << QVariant(12.0);
        QTest::newRow("size infinite") << "labels/size" << QVariant("inf") << QByteArray("size")
                                       << QVariant(12.0);
        // A label size that makes no sense gives the default of 12, not a nearest limit; the same
        // goes for the huge one below. The title values behave otherwise: a size of 500 gives 72.
        QTest::newRow("size negative") << "labels/size" << QVariant(-4.0) << QByteArray("size")
                                       << QVariant(12.0);
        QTest::newRow("size huge") << "labels/size" << QVariant(1e9) << QByteArray("size") << QVariant(12.0);
        QTest::newRow("size as stored") << "labels/size" << QVariant(60.0) << QByteArray("size")
                                        << QVariant(60.0);
        // The text may be any colour name that Qt understands, not only the #rrggbb form the
        // setter writes.
        QTest::newRow("colour name") << "labels/color" << QVariant("red") << QByteArray("color")
                                     << QVariant(QColor(Qt::red));
        QTest::newRow("colour garbage") << "labels/color" << QVariant("#zzz") << QByteArray("color")
                                        << QVariant(QColor(Qt::white));
        // The setter stores a native colour, but a colour written as text is read too. The number
        // 17 in the next row is no colour, so the default white is used.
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
        // NaN cannot be placed in the range from 20 to 72, so it gives the default of 42, where
        // the 500 of the row above gives the upper limit.
        QTest::newRow("title size nan") << "brand/titleSize" << QVariant("nan") << QByteArray("titleSize")
                                        << QVariant(42.0);
        QTest::newRow("tracking beyond") << "brand/titleTracking" << QVariant(-3.0) << QByteArray("titleTracking")
                                         << QVariant(0.0);
        // clang-format on
    }
    void corruptStoreValues()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QByteArray, name);
        QFETCH(QVariant, read);
        // Must come before make(), which reads the store.
        hlr::test::StoredSettings().setValue(key, stored);
        auto look = make();
        QObject *holder = look->holder(name.constData());
        QCOMPARE(readAsStored(metaProperty(holder, name.constData()), holder), read);
    }

    void resetTitleStyle()
    {
        auto look = make();
        QSignalSpy spy(&look->brand, &Branding::changed);
        look->brand.resetTitleStyle();
        // On untouched defaults the reset has nothing to change, so it stays silent.
        QCOMPARE(spy.count(), 0);

        look->brand.setFontFamily(QStringLiteral("DejaVu Serif"));
        look->brand.setProjectName(QStringLiteral("Gala"));
        look->brand.setTitleFont(QStringLiteral("DejaVu Sans"));
        look->brand.setTitleSize(60);
        look->brand.setTitleColor(Qt::red);
        look->brand.setTitleTracking(4);
        look->labels.setSize(20);
        // Drops the signals of the setters above, so that only those of the reset are counted.
        spy.clear();
        look->brand.resetTitleStyle();
        QCOMPARE(spy.count(), 4); // font, size, colour, tracking: one signal per changed value
        QCOMPARE(look->brand.titleFont(), QString());
        QCOMPARE(look->brand.titleSize(), 42.0);
        // The weight was never altered, so it is reset without a signal and is missing from the
        // four counted above.
        QCOMPARE(look->brand.titleWeight(), 3);
        QCOMPARE(look->brand.titleColor(), QColor(Qt::white));
        QCOMPARE(look->brand.titleTracking(), 0.0);
        // The general font, the project name and the label size lie outside the title style and
        // must survive its reset.
        QCOMPARE(look->brand.fontFamily(), QStringLiteral("DejaVu Serif"));
        QCOMPARE(look->brand.projectName(), QStringLiteral("Gala"));
        QCOMPARE(look->labels.size(), 20.0);
        hlr::test::StoredSettings s;
        // The reset writes the defaults into the store rather than leaving the old values there;
        // otherwise the former title style would come back at the next start.
        QCOMPARE(s.value("brand/titleSize").toDouble(), 42.0);
        QCOMPARE(s.value("brand/titleColor").value<QColor>(), QColor(Qt::white));
    }

    void companyLogoLifecycle()
    {
        // The capital suffix matters: the copy is expected as company.png, with a fixed base name
        // and the suffix in lower case.
        const QString chosen = whiteLogo(m_files.filePath(QStringLiteral("Prestataire.PNG")));
        const QString stored = logos::directory() + QStringLiteral("/company.png");
        {
            auto look = make();
            QSignalSpy spy(&look->brand, &Branding::changed);
            look->brand.setCompanyLogo(QUrl::fromLocalFile(chosen));
            QCOMPARE(spy.count(), 1);
            QCOMPARE(look->brand.companyLogo(), QUrl::fromLocalFile(stored));
            hlr::test::StoredSettings s;
            // The settings point to the application's own copy and not to the file that was
            // chosen.
            QCOMPARE(s.value("brand/companyLogo").toString(), stored);
            QCOMPARE(s.value("brand/companyLogoRemoved").toBool(), false);

            // A file that is not an image changes nothing.
            QFile junk(m_files.filePath(QStringLiteral("junk.png")));
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("junk");
            junk.close();
            look->brand.setCompanyLogo(QUrl::fromLocalFile(junk.fileName()));
            look->brand.setCompanyLogo(QUrl(QStringLiteral("https://example.com/logo.png")));
            // Still one signal after both refusals, the junk file and the web address; the earlier
            // logo stays in place.
            QCOMPARE(spy.count(), 1);
            QCOMPARE(look->brand.companyLogo(), QUrl::fromLocalFile(stored));

            // Shown transparent: the copy's URL with its time as the query.
            look->brand.setCompanyTransparent(true);
            const QUrl shown = look->brand.companyLogo();
            // The query holds a time that cannot be known beforehand, so the path is compared
            // without it and the time is only checked to be above zero.
            QCOMPARE(shown.adjusted(QUrl::RemoveQuery),
                     QUrl::fromLocalFile(logos::directory() + QStringLiteral("/company_transparent.png")));
            QVERIFY(shown.query().toLongLong() > 0);
            look->brand.setCompanyTransparent(false);
            // Turning transparency off goes back to the plain copy, whose URL has no query.
            QCOMPARE(look->brand.companyLogo(), QUrl::fromLocalFile(stored));
        }
        {
            auto look = make();
            QCOMPARE(look->brand.companyLogo(), QUrl::fromLocalFile(stored));
            QSignalSpy spy(&look->brand, &Branding::changed);
            // Clearing drops the stored path and also sets a "removed" flag, so the store can tell
            // a logo taken away on purpose from one that was never chosen.
            look->brand.clearCompanyLogo();
            QCOMPARE(spy.count(), 1);
            QCOMPARE(look->brand.companyLogo(), QUrl());
            hlr::test::StoredSettings s;
            QVERIFY(!s.contains("brand/companyLogo"));
            QCOMPARE(s.value("brand/companyLogoRemoved").toBool(), true);
        }
        auto look = make();
        QCOMPARE(look->brand.companyLogo(), QUrl());
        // Clearing leaves the copied file on disk. The empty URL above therefore comes from the
        // settings and not from a missing file.
        QVERIFY(QFile::exists(stored));
        look->brand.setCompanyLogo(QUrl::fromLocalFile(chosen));
        // Choosing a logo again takes the flag back, even when it is the same file as before.
        QCOMPARE(hlr::test::StoredSettings().value("brand/companyLogoRemoved").toBool(), false);
    }

    void clientLogoAndVanishedCopy()
    {
        // The copy keeps the format it was chosen in: a .bmp gives client.bmp.
        const QString chosen = whiteLogo(m_files.filePath(QStringLiteral("client.bmp")));
        auto look = make();
        look->brand.setClientLogo(QUrl::fromLocalFile(chosen));
        const QString stored = logos::directory() + QStringLiteral("/client.bmp");
        QCOMPARE(look->brand.clientLogo(), QUrl::fromLocalFile(stored));
        QCOMPARE(hlr::test::StoredSettings().value("brand/clientLogo").toString(), stored);
        // Only the company's logo has a "removed" flag; the client's key stays absent here and
        // after clearing below.
        QVERIFY(!hlr::test::StoredSettings().contains("brand/clientLogoRemoved"));

        // A stored path whose file has gone reads as no logo.
        QVERIFY(QFile::remove(stored));
        // The same object answered with the URL a moment ago, so the file's existence is checked
        // when the logo is read and not only when it is set.
        QCOMPARE(look->brand.clientLogo(), QUrl());
        look->brand.setClientTransparent(true);
        // Asking for transparency with the source gone must also give no logo, rather than the URL
        // of a copy that cannot be made.
        QCOMPARE(look->brand.clientLogo(), QUrl());

        // The chosen file still exists, so it can be copied anew after the first copy was deleted.
        look->brand.setClientLogo(QUrl::fromLocalFile(chosen));
        look->brand.clearClientLogo();
        QCOMPARE(look->brand.clientLogo(), QUrl());
        QVERIFY(!hlr::test::StoredSettings().contains("brand/clientLogo"));
        QVERIFY(!hlr::test::StoredSettings().contains("brand/clientLogoRemoved"));
    }

    void largeLogoTurnsTransparentLater()
    {
        // 960,000 pixels against the 800 of whiteLogo(): enough for the transparent copy to be
        // made after the setter has returned, where the small logo's was ready at once.
        QImage image(1200, 800, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.setPixel(600, 400, qRgb(0, 0, 0));
        QVERIFY(image.save(m_files.filePath(QStringLiteral("grand.png"))));
        auto look = make();
        look->brand.setCompanyLogo(QUrl::fromLocalFile(m_files.filePath(QStringLiteral("grand.png"))));
        const QUrl stored = QUrl::fromLocalFile(logos::directory() + QStringLiteral("/company.png"));
        // Created after the logo is set, so it counts only what turning on transparency brings.
        QSignalSpy spy(&look->brand, &Branding::changed);
        look->brand.setCompanyTransparent(true);
        // This first signal is for the switch itself; a second one follows when the copy is ready.
        QCOMPARE(spy.count(), 1);
        // The window is not kept waiting: the untreated logo until the copy is made.
        QCOMPARE(look->brand.companyLogo(), stored);
        // Runs the event loop until that second signal arrives; without it the finished copy could
        // not be announced. The minute is an upper limit for slow machines, not a delay.
        QVERIFY(spy.wait(60000));
        const QUrl shown = look->brand.companyLogo();
        QCOMPARE(shown.adjusted(QUrl::RemoveQuery),
                 QUrl::fromLocalFile(logos::directory() + QStringLiteral("/company_transparent.png")));
        QVERIFY(shown.query().toLongLong() > 0);
        // The store records which logo the transparent copy was made from.
        QCOMPARE(hlr::test::StoredSettings().value("brand/companyTransparentSource").toString(), stored.toLocalFile());
        QCOMPARE(spy.count(), 2);
    }

    void logosForThePatterns()
    {
        QImage image(400, 100, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        QVERIFY(image.save(m_files.filePath(QStringLiteral("bleu.png"))));
        auto look = make();
        look->brand.setClientLogo(QUrl::fromLocalFile(m_files.filePath(QStringLiteral("bleu.png"))));
        look->brand.setClientTransparent(true);
        // The shown URL carries a query; the pattern's image is read all the same.
        look->brand.setClientPlate(true);
        look->brand.setCompanyPlate(true);
        // The plate adds 24 pixels to each dimension: 400×100 becomes 424×124. Without it, the
        // image has its own size again.
        QCOMPARE(look->brand.clientLogoForPatterns().size(), QSize(424, 124));
        look->brand.setClientPlate(false);
        QCOMPARE(look->brand.clientLogoForPatterns().size(), QSize(400, 100));
        // The company's plate is on but no logo was chosen: the result is a null image, not an
        // empty plate.
        QVERIFY(look->brand.companyLogoForPatterns().isNull());
    }
};

HLR_TEST_MAIN(TestBranding)
#include "tst_branding.moc"
